veradiroz_add_qt_test(tst_showunit ${CMAKE_CURRENT_LIST_DIR}/tst_showunit.cpp)

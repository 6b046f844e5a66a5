target_sources(veradiroz_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ShowUnit.cpp ${CMAKE_CURRENT_LIST_DIR}/ShowUnit.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewerFile.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewerFile.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewerText.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewerText.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewerMarks.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewerMarks.h
  ${CMAKE_CURRENT_LIST_DIR}/TextView.cpp ${CMAKE_CURRENT_LIST_DIR}/TextView.h
)
qt_add_resources(veradiroz_ui viewer_images
  PREFIX /viewer
  BASE ${CMAKE_CURRENT_LIST_DIR}/resources
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-exit.xpm
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-first.xpm
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-prev.xpm
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-next.xpm
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-last.xpm
    ${CMAKE_CURRENT_LIST_DIR}/resources/viewer-icon.xpm
)

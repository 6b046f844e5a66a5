target_sources(veradiroz_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ShowUnit.cpp ${CMAKE_CURRENT_LIST_DIR}/ShowUnit.h
)

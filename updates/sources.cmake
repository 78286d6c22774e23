target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/Checker.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UpdateNotice.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WebRequest.cpp")

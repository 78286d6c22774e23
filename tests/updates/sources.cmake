target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CheckerTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ReplyBytesTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UpdateNoticeTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WebRequestTest.cpp")

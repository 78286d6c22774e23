# The offline render of the benchmark program, called in process.
target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/OfflineRenderTest.cpp"
    "${VELMORA_ROOT}/bench/OfflineRender.cpp")

# The offline render of the benchmark program, called in process, and the
# window the benchmark program measures.
target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/BenchWindowTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/OfflineRenderTest.cpp"
    "${VELMORA_ROOT}/bench/BenchWindow.cpp"
    "${VELMORA_ROOT}/bench/MusicLoop.cpp"
    "${VELMORA_ROOT}/bench/OfflineRender.cpp")

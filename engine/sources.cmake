target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/BoolParam.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GuardedUndo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterIds.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StateFormat.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VelmoraAudioProcessor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VelmoraAudioProcessorState.cpp")

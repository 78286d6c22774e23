target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/FactoryPreset.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ShownPreset.cpp")

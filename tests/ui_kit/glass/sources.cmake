target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CachedBackdropTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FlatMeterTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassLookAndFeelTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassMotionTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassPaintersTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SegmentSelectorTest.cpp")

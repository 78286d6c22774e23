# JUCE compiled once, as a static library. Every JUCE setting lives here; the
# include paths and definitions are re-exported so that anything linking
# velmora_juce (directly or through velmora_core) compiles against the same
# configuration.

add_library (velmora_juce STATIC)

target_link_libraries (velmora_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions (velmora_juce
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_JACK=1
        JUCE_ALSA=1
        # The standalone app registers its JACK ports as Velmora:in_N / out_N.
        JUCE_JACK_CLIENT_NAME="Velmora"
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:velmora_juce,COMPILE_DEFINITIONS>)

target_include_directories (velmora_juce
    INTERFACE
        $<TARGET_PROPERTY:velmora_juce,INCLUDE_DIRECTORIES>)

# JUCE 7.0.5 reads the download length through a curl constant that the
# system's newer curl marks deprecated; it still works, and JUCE's source is
# not ours to change, so curl's deprecation notes are turned off for the one
# JUCE file that includes curl.
set_property (SOURCE "${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
    APPEND PROPERTY COMPILE_DEFINITIONS CURL_DISABLE_DEPRECATION)

# Debian's JUCE links the system's image, font and curl libraries.
target_link_libraries (velmora_juce
    INTERFACE
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS)

set_target_properties (velmora_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

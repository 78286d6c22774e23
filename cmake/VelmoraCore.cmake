# All product code, as one static library. Each folder lists its own sources
# in sources.cmake beside them.

set (VELMORA_PRODUCT_NAME "Velmora")
set (VELMORA_PRODUCT_CODE "Vlm1")

# Where the update check asks. No service answers under the reserved
# ".invalid" domain, so a build that does not set it never reaches anyone.
set (VELMORA_UPDATE_SERVICE_ORIGIN "https://updates.tarvel-audio.invalid" CACHE STRING "Scheme and host of the update service")

configure_file ("${CMAKE_CURRENT_LIST_DIR}/VelmoraProductInfo.h.in"
                "${CMAKE_CURRENT_BINARY_DIR}/generated/VelmoraProductInfo.h" @ONLY)

add_library (velmora_core STATIC)

target_include_directories (velmora_core
    PUBLIC
        "${VELMORA_ROOT}"
        "${CMAKE_CURRENT_BINARY_DIR}/generated")

# Outside XML (saved states, settings files) is read with pugixml, never with
# JUCE's own parser.
find_package (pugixml REQUIRED CONFIG)

target_link_libraries (velmora_core
    PUBLIC velmora_juce
    PRIVATE pugixml::pugixml juce::juce_recommended_warning_flags velmora_own_warnings)

target_compile_features (velmora_core PUBLIC cxx_std_17)

set_target_properties (velmora_core PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)

foreach (folder engine engine/dsp presets ui_kit ui_kit/glass art_store updates editor editor/spectrum midi_learn resources)
    if (EXISTS "${VELMORA_ROOT}/${folder}/sources.cmake")
        include ("${VELMORA_ROOT}/${folder}/sources.cmake")
    endif()
endforeach()

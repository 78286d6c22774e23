# The embedded art, drawn by tools/artgen and committed: the shared "family"
# set, the product's "velmora" key-tray set and the header logo.
file (GLOB VELMORA_FAMILY_ART CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/family/*")
file (GLOB VELMORA_PRODUCT_ART CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/velmora/*")

juce_add_binary_data (FamilyArtResources
    HEADER_NAME FamilyArtResources.h
    NAMESPACE FamilyArtResources
    SOURCES ${VELMORA_FAMILY_ART})

juce_add_binary_data (ProductArtResources
    HEADER_NAME ProductArtResources.h
    NAMESPACE ProductArtResources
    SOURCES ${VELMORA_PRODUCT_ART})

juce_add_binary_data (HeaderLogoResources
    HEADER_NAME HeaderLogoResources.h
    NAMESPACE HeaderLogoResources
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/logo/header_logo.png")

foreach (target FamilyArtResources ProductArtResources HeaderLogoResources)
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endforeach()

target_link_libraries (velmora_core PUBLIC FamilyArtResources ProductArtResources HeaderLogoResources)

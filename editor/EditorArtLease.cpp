#include "editor/EditorArtLease.h"

#include "art_store/ArtUsers.h"

EditorArtLease::EditorArtLease()
    : image (juce::Image::ARGB, 1, 1, false, juce::NativeImageType())
{
    tarvel::family::art::adjustArtUsers (+1, 0);
}

EditorArtLease::~EditorArtLease()
{
    // One editor less lets the store trim its caches.
    tarvel::family::art::adjustArtUsers (-1, 0);
    image = {};
}

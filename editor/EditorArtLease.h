#pragma once

#include <juce_graphics/juce_graphics.h>

/** Counts one editor as a live user of the art store for as long as it exists,
    and holds a 1 x 1 image of the native image type over that time. */
struct EditorArtLease
{
    EditorArtLease();
    ~EditorArtLease();

    juce::Image image;

    EditorArtLease (const EditorArtLease&) = delete;
    EditorArtLease& operator= (const EditorArtLease&) = delete;
};

#pragma once

namespace brimwell::helper {

// Whether and how large the pictures of models are drawn.
struct ThumbnailOptions {
    bool enabled = true;
    int size = 256; // edge length in pixels
};

} // namespace brimwell::helper

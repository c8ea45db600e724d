#pragma once

namespace brimwell {

class ModelGridView;

// Writes one line, "first grid drawn", to standard output the first time the
// grid has been painted with rows and every visible tile got its picture in
// that paint (no thumbnail decode left running or waiting after it). The
// start-up benchmark measures the real program up to that line.
void reportFirstGridWhenDrawn(ModelGridView* grid);

} // namespace brimwell

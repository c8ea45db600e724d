#pragma once

namespace brimwell {

// Draws the application in its dark scheme whatever the desktop's appearance:
// the Fusion style with a palette made of the views' colours and the dark
// icon theme.
void applyDarkAppearance();

} // namespace brimwell

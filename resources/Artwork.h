// The image bundle that the artwork generator draws at build time and rcc
// packs under ":/XJQ/Resources/".
#pragma once

// True when the bundle is linked in and readable (its application icon loads).
bool HasArtwork();

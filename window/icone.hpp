// The program's icon for its windows, drawn from the shapes of
// www/icone.svg (FLTK 1.3 reads no SVG): no image file to ship or find.
#pragma once

class Fl_RGB_Image;

namespace kova {

// Sets the icon of every window shown from now on (the control window, the
// message boxes).
void poser_icone_fenetres();

}  // namespace kova

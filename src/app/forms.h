#pragma once
// The window set: one instance of each window class, created at start in this order and kept
// until the program ends. Windows reach each other through these globals.
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

extern TForm1* Form1;  // main window
extern TForm2* Form2;  // video window
extern TForm3* Form3;  // help window
extern TForm4* Form4;  // event window
extern TForm5* Form5;  // analysis window
extern TForm6* Form6;  // confirmation dialog

class MediaDevice;
class Clock;

namespace window_set {

// What the windows are built on; the program passes the real ones, tests pass fakes.
struct Services {
    MediaDevice* device = nullptr;  // owned by the caller; nullptr makes a libmpv device
    Clock* clock = nullptr;         // owned by the caller; nullptr uses the steady clock
};

// Creates the six windows in order, all hidden.
void create(const Services& services = {});
// Deletes them in reverse order and clears the globals.
void destroy();

}  // namespace window_set

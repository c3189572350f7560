// A shared module without the add-in's entry points.
extern "C" int NotAnAddin() { return 0; }

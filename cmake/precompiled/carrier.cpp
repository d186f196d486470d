// Nothing: the target this file belongs to exists to compile the libraries' shared
// precompiled header (core.h) once.

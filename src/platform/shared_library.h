// Libraries the game can do without, loaded at run time when it first needs
// them, so that neither the build nor the package depends on them: the
// sound library for the music and the X library for held keys. Each user
// keeps its calls in one table of names and the pointers they fill.
#pragma once

// One call of a library: its name and where its address goes (a pointer to
// a function pointer of the call's own type).
struct SharedCall {
    const char* name;
    void* pointer;
};

// Opens the library by its file name and fills every pointer of the table.
// Returns the library's handle, or nullptr with every pointer left null when
// the library is missing or lacks a call: the caller then goes without it.
// A library once opened stays loaded for the rest of the run.
void* OpenSharedLibrary(const char* file_name, const SharedCall* calls, int count);

// The same table filled as a whole or not at all, for tables declared as an
// array of SharedCall.
template <int N> void* OpenSharedLibrary(const char* file_name, const SharedCall (&calls)[N]) {
    return OpenSharedLibrary(file_name, calls, N);
}

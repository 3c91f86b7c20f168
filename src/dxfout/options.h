// How the DXF writer writes: its options, given by the caller.
#pragma once

struct DxfOutOptions {
    // The flavour, as -v gives it: 2.1 below 2.5, the 2.5 flavour from there on.
    float version = 2.1f;
    bool flavour_21() const { return version < 2.5f; }
};

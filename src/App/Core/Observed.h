#pragma once

// The compare-and-set behind every observed setter of the feature objects: true when the value changed, so
// that the caller emits its signal only then.
// Thread: the caller's. Failure: none.
template <class T>
bool assignChanged(T &slot, const T &value)
{
    if (slot == value)
        return false;
    slot = value;
    return true;
}

// AddressSanitizer's settings for every fuzz target. Its quarantine of freed
// memory is cut from 256 MB to 16 MB: still far more than one input frees, so a
// use after a free within a run is caught, but the memory a target holds stays
// small enough that a leak or a growth across runs shows in its peak RSS, and
// recycling the large quarantine no longer takes half of each run.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

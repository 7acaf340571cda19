// Built into the sanitized app (and the Quick tests that open its web pages) only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLEN_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORLEN_ADDRESS_SANITIZED 1
#endif

#ifdef VORLEN_ADDRESS_SANITIZED
// Qt WebEngine's Chromium, built without the sanitizer, frees an object of its own with the size of another type
// whenever a web view goes (inside ~WebContentsAdapter; 88 bytes allocated, 24 freed). The sanitizer takes that for
// this program's fault and aborts; the check can only be turned off for the whole process, and ASAN_OPTIONS still
// overrides it.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

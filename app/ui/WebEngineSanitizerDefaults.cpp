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

// What libraries keep for the life of the process beyond the leak check's sight, each matched by the one frame that the
// check's fast unwinder still finds (these libraries keep no frame pointers):
// - GLib leaves its first quark table, allocated by its constructor as it loads, unfreed once the table grows (on
//   purpose, so that lookups take no lock).
// - Qt Multimedia's GStreamer backend starts GStreamer's device monitor with the first media player and never stops
//   it: its PulseAudio provider's main loop and context outlive the app, and its Vulkan provider, failing to open
//   Vulkan, drops the text of its error (made by vasprintf, which nothing of ours calls). The frame is libc's and
//   is named only with libc's debug symbols (libc6-dbg, which scripts/setup installs).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n"
           "leak:__vasprintf_internal\n";
}
#endif

/*
 * Checks the words, tones and on/off answers that free functions derive from a CameraViewState,
 * the plain record of what the Camera tab knows. Most tests start from a state in which capture
 * works, change a few fields, and compare the exact text that comes out, so a reworded string in
 * the code under test has to be changed here too. Many tests are tables whose rows pin which of
 * several true facts is told first: a failure, nothing paired, no camera, glasses away, an
 * unusable upload address. The rest cover the sample code for the SDK calls, the detail rows and
 * summaries of photos and videos, and the number and time formatters. No test depends on another;
 * the one that changes the process's time zone puts it back.
 */
#include "ui/camera/CameraState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace vorlen::example {
namespace {

// Splits on newlines so that a sample can be compared as a list and a mismatch shows the line it
// is in. A trailing newline leaves no trace in the result: "a\nb" and "a\nb\n" both give two
// entries, so a test that cares about the end of the text has to look at the string itself.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The starting point in which nothing stands in the way of a video, or of a photo to the phone or
// the media server: connected, on Wi-Fi, with a usable upload address. Tests then break one thing
// at a time, so the changed field explains the changed answer. galleryServerReachable is left
// untouched, so with glassesStorage the photo controls stay off until a test sets it to true.
CameraViewState online(PhotoDestination destination = PhotoDestination::thisPhone)
{
    CameraViewState camera;
    camera.photoDestination = destination;
    camera.glassesConnected = true;
    camera.glassesWifiConnected = true;
    camera.webhookUrl = "http://192.168.1.20:8787/upload";
    return camera;
}

// Fills in just the two fields that each photo record here needs. The rest keep their defaults,
// which lets a test show that an unset size, request ID or error adds no row and no part to the
// summary. The arguments are taken by value and moved, so literals and strings can both be passed.
PhotoPreviewDetails photo(std::string source, std::string state)
{
    PhotoPreviewDetails details;
    details.source = std::move(source);
    details.state = std::move(state);
    return details;
}

// The video counterpart of photo(): duration, byte count, SDK status, request ID and error stay at
// their defaults until a test sets them.
VideoPreviewDetails video(std::string source, std::string state)
{
    VideoPreviewDetails details;
    details.source = std::move(source);
    details.state = std::move(state);
    return details;
}

// A number format with commas, built here so that the exposure test does not need an English
// locale installed on the machine that runs it.
struct EnglishGrouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // Each character's numeric value is a group size, so this is the value 3 written as an escape,
    // not the digit '3', whose code would ask for far larger groups. The last size repeats, which
    // turns 1000000 into 1,000,000.
    std::string do_grouping() const override { return "\3"; }
};

// isCameraStatusFailure looks for known phrases as substrings without regard to case. Other
// answers build on the same idea of a failure, such as the "failed" tone and the failure lines
// that outlast "no camera", so a phrase missing from its list would change them as well.
TEST(CameraStatusFailure, EveryPhraseCountsInAnyCaseAnywhere)
{
    // The odd entry "unreportedly" counts because "reported" sits inside it: no word boundary is
    // asked for. Capitals in "RETURNED HTTP 500" and "CONNECT GLASSES FIRST" must match too. The
    // status is streamed into the assertion so that a failing phrase names itself.
    for (const char* status :
         {"Camera: upload failed", "Server RETURNED HTTP 500", "Camera: timed out waiting for phone upload",
          "Glasses reported busy", "CONNECT GLASSES FIRST to capture", "Connect the glasses to Wi-Fi first",
          "invalid address", "Replace <computer-ip> with", "Enter a valid http:// or https:// media upload URL.",
          "Enter a webhook URL like http://x", "No LAN IP address found", "Phone receiver failed to start",
          "unreportedly", "Camera: Enter the cloud server media upload URL.",
          "Camera: photo could not be shown (HTTP 404)"}) {
        EXPECT_TRUE(isCameraStatusFailure(status)) << status;
    }
    for (const char* status : {"", "Camera: phone receiver ready at http://10.0.0.2:8080/upload", "Camera: ok",
                               "Camera: ready to upload to the media server"})
        EXPECT_FALSE(isCameraStatusFailure(status)) << status;
}

// The camera line of each capture mode: a video never goes to the phone's receiver, so in Video mode the receiver's
// line gives way to what the media server's address allows; glasses without a camera are said to have none, unless
// the line tells of a failure or that no glasses are paired.
// The mark beside the camera line is "ok" only where the glasses in hand can capture now.
TEST(CameraStatusLine, TheMarkIsOkOnlyForCameraGlassesThatAreConnected)
{
    // The rows fix the order of the checks. Failure words win over everything: the last row is
    // connected, lacks a camera and still gives "failed". Without such words, "ok" takes both a
    // connection and a camera; each of the other combinations listed gives "notice".
    const struct {
        const char* status;
        bool connected;
        bool lacksCamera;
        const char* tone;
    } cases[] = {
        {"Camera: phone receiver will start before capture", true, false, "ok"},
        {"Camera: phone receiver will start before capture", false, false, "notice"},
        {"Camera: these glasses have no camera", true, true, "notice"},
        {"Camera: these glasses have no camera", false, true, "notice"},
        {"Camera: no glasses paired", false, false, "notice"},
        {"Camera: connect glasses first", false, false, "notice"},
        {"Camera: Replace <computer-ip> with the cloud server IP.", true, false, "failed"},
        {"Camera: Replace <computer-ip> with the cloud server IP.", false, false, "failed"},
        {"Camera: photo failed (This command requires Vorlen Live glasses.)", true, true, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.connected ? ", connected" : ", away"));
        // A fresh state for each row keeps one row's flags out of the next. Wi-Fi stays on even in
        // the rows for glasses that are away, so it is the connection flag that has to take the
        // "ok" away.
        CameraViewState camera = online();
        camera.glassesConnected = c.connected;
        camera.glassesLackCamera = c.lacksCamera;
        EXPECT_EQ(cameraStatusTone(camera, c.status), c.tone);
    }
}

// Calls the form of shownCameraStatus that takes a mode and an upload address, and leaves out its
// last two arguments, so the glasses count as paired and present. The same stored status then
// comes out differently by mode and by whether there is a camera.
TEST(CameraStatusLine, EachModeSaysWhatHoldsForTheGlassesInHand)
{
    const std::string receiver = "Camera: phone receiver will start before capture";
    const std::string noCamera = "Camera: these glasses have no camera";
    const std::string good = "http://192.168.1.20:8787/upload";
    const std::string placeholder = "http://<computer-ip>:8787/upload";
    // Read the rows as an order of precedence. A failure or "no glasses paired" passes through
    // even without a camera; next comes the lack of a camera; then Video mode replaces a line
    // about where photos go with one about the address. A line that already speaks of a recording
    // is kept. In the first row Photo mode keeps the receiver's line although the address is still
    // the placeholder, because this function does not judge the address for photos.
    const struct {
        const char* name;
        bool lacksCamera;
        std::string status;
        CameraCaptureMode mode;
        std::string url;
        std::string shown;
    } cases[] = {
        {"photo to the phone", false, receiver, CameraCaptureMode::photo, placeholder, receiver},
        {"video beside a usable address", false, receiver, CameraCaptureMode::video, good,
         "Camera: ready to upload to the media server"},
        {"video beside the placeholder", false, receiver, CameraCaptureMode::video, placeholder,
         "Camera: Replace <computer-ip> with the cloud server IP."},
        {"video beside no address", false, receiver, CameraCaptureMode::video, "",
         "Camera: Enter the cloud server media upload URL."},
        {"video line of a recording", false, "Camera: recording video (video-1)", CameraCaptureMode::video, good,
         "Camera: recording video (video-1)"},
        {"photo without a camera", true, receiver, CameraCaptureMode::photo, good, noCamera},
        {"video without a camera", true, receiver, CameraCaptureMode::video, good, noCamera},
        {"a failure without a camera", true, "Camera: photo failed (busy)", CameraCaptureMode::photo, good,
         "Camera: photo failed (busy)"},
        {"none paired", true, "Camera: no glasses paired", CameraCaptureMode::video, good, "Camera: no glasses paired"},
        {"video beside photos to the glasses", false, "Camera: ready to save and preview from glasses",
         CameraCaptureMode::video, good, "Camera: ready to upload to the media server"},
        {"photos to the glasses", false, "Camera: ready to save and preview from glasses", CameraCaptureMode::photo,
         good, "Camera: ready to save and preview from glasses"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownCameraStatus(c.lacksCamera, c.status, c.mode, c.url), c.shown) << c.name;
}

// Before any glasses are paired, no line promises a capture: it says none are paired, in either mode, whatever model is
// picked; a failure is still told.
TEST(CameraStatusLine, NothingPairedSaysSoInsteadOfAWait)
{
    // The stored line promises a wait for a capture. With nothing paired it has to be replaced,
    // and the row for glasses without a camera shows that being unpaired is told before lacking a
    // camera.
    const std::string receiver = "Camera: phone receiver will start before capture";
    const std::string none = "Camera: no glasses paired";
    const std::string good = "http://192.168.1.20:8787/upload";
    const struct {
        const char* name;
        bool lacksCamera;
        std::string status;
        std::string shown;
    } cases[] = {
        {"camera glasses picked", false, receiver, none},
        {"glasses without a camera picked", true, receiver, none},
        {"a failure", false, "Camera: webhook test failed: returned HTTP 404.",
         "Camera: webhook test failed: returned HTTP 404."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Nothing paired" is the third argument in this form and the fifth in the form with a
        // mode and an address. Both must agree, so the inner loop repeats the row through the
        // longer form in each mode.
        EXPECT_EQ(shownCameraStatus(c.lacksCamera, c.status, true), c.shown);
        for (const auto mode : {CameraCaptureMode::photo, CameraCaptureMode::video})
            EXPECT_EQ(shownCameraStatus(c.lacksCamera, c.status, mode, good, true), c.shown);
    }
    // The control case: with the flag off, the same line comes back unchanged, so it is the flag
    // and not the wording that brings "no glasses paired".
    EXPECT_EQ(shownCameraStatus(false, receiver, false), receiver);
}

// Of glasses away no line says they are ready to capture, or what the upload address lacks, in either mode: it says
// they are not connected. What happened (a preview, a failure) is still said, and so is that they have no camera or
// that none are paired.
TEST(CameraStatusLine, GlassesAwayAreNotSaidToBeReady)
{
    const std::string away = "Camera: glasses not connected";
    const std::string good = "http://192.168.1.20:8787/upload";
    // Two of the replaced lines, the one about the placeholder and the one asking for the upload
    // URL, count as failures in isCameraStatusFailure, and yet they give way to "not connected",
    // while "photo failed (busy)" stays. A plain failure check is therefore not enough here:
    // requests for an address must be told apart from things that happened. In the last two rows
    // "no camera" and "no glasses paired" win over being away.
    const struct {
        std::string status;
        bool lacksCamera;
        bool nothingPaired;
        std::string shown;
    } cases[] = {
        {"Camera: phone receiver will start before capture", false, false, away},
        {"Camera: ready to upload to the media server", false, false, away},
        {"Camera: ready to save and preview from glasses", false, false, away},
        {"Camera: preparing glasses hotspot", false, false, away},
        {"Camera: connecting to Vorlen_Live_Hotspot", false, false, away},
        {"Camera: connect to the glasses hotspot to enable capture", false, false, away},
        {"Camera: phone receiver ready at http://192.168.1.50:8080/upload", false, false, away},
        {"Camera: loaded photo preview from glasses", false, false, "Camera: loaded photo preview from glasses"},
        {"Camera: photo failed (busy)", false, false, "Camera: photo failed (busy)"},
        {"Camera: Replace <computer-ip> with the cloud server IP.", false, false, away},
        {"Camera: Enter the cloud server media upload URL.", false, false, away},
        {"Camera: phone receiver will start before capture", true, false, "Camera: these glasses have no camera"},
        {"Camera: phone receiver will start before capture", false, true, "Camera: no glasses paired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The trailing true says that the glasses are away. It follows the nothing-paired flag in
        // both forms, and since both are booleans the compiler would accept them swapped.
        EXPECT_EQ(shownCameraStatus(c.lacksCamera, c.status, c.nothingPaired, true), c.shown);
        for (const auto mode : {CameraCaptureMode::photo, CameraCaptureMode::video})
            EXPECT_EQ(shownCameraStatus(c.lacksCamera, c.status, mode, good, c.nothingPaired, true), c.shown);
    }
}

// On the Camera tab, what the upload address lacks is the next step only for glasses that are there: while they are
// away the line says so instead, in either mode and whatever the photos' destination, whether the mode has a line of
// its own or not, unless the line is the webhook test's answer. Back, the address's problem is said again where it
// keeps a button off.
TEST(CameraStatusLine, GlassesAwayComeBeforeWhatTheUploadAddressLacks)
{
    const std::string away = "Camera: glasses not connected";
    // One address for each kind of problem: the placeholder left in, nothing typed, and a scheme
    // that is neither http nor https. The problem text carries the "Camera: " prefix because it is
    // compared with whole status lines; uploadAddressProblem gives the same words without it.
    const struct {
        std::string url;
        std::string problem;
    } addresses[] = {
        {"http://<computer-ip>:8787/upload", "Camera: Replace <computer-ip> with the cloud server IP."},
        {"", "Camera: Enter the cloud server media upload URL."},
        {"ftp://192.168.1.20/upload", "Camera: Enter a valid http:// or https:// media upload URL."},
    };
    for (const auto& a : addresses) {
        for (const auto destination :
             {PhotoDestination::thisPhone, PhotoDestination::macBookServer, PhotoDestination::glassesStorage}) {
            // With false, just the shared cameraStatus holds the problem; with true, the photo and
            // video lines hold it as well. cameraModeStatus has to reach the same answer from
            // either source, which makes 3 addresses x 3 destinations x 2 settings = 18
            // combinations, each tried in both modes.
            for (const bool ownLines : {false, true}) {
                SCOPED_TRACE(a.url + (ownLines ? ", lines of its own" : ", no lines of its own") + ", destination " +
                             std::to_string(static_cast<int>(destination)));
                CameraViewState camera = online(destination);
                camera.webhookUrl = a.url;
                camera.glassesConnected = camera.glassesWifiConnected = false;
                camera.cameraStatus = a.problem;
                if (ownLines)
                    camera.cameraPhotoStatus = camera.cameraVideoStatus = a.problem;
                for (const auto mode : {CameraCaptureMode::photo, CameraCaptureMode::video}) {
                    // The tone is then asked for the line as shown, not for the stored one. The
                    // stored line holds failure words, so judging it would mark the camera
                    // "failed" beside the words "glasses not connected".
                    const auto shown = cameraModeStatus(camera, mode);
                    EXPECT_EQ(shown, away);
                    EXPECT_EQ(cameraStatusTone(camera, shown), "notice");
                }
                // The same words as the webhook test's answer to a tap are said, glasses there or not.
                if (ownLines) {
                    // The answer is recognised by its text being equal to the mode's line. With it
                    // set, the very words that were replaced above come through, and their tone is
                    // "failed" although the glasses are still away.
                    camera.webhookTestAnswer = a.problem;
                    for (const auto mode : {CameraCaptureMode::photo, CameraCaptureMode::video}) {
                        const auto shown = cameraModeStatus(camera, mode);
                        EXPECT_EQ(shown, a.problem);
                        EXPECT_EQ(cameraStatusTone(camera, shown), "failed");
                    }
                    // Cleared before the glasses come back, so that the checks below see the
                    // address problem itself and not the answer to a test.
                    camera.webhookTestAnswer.reset();
                }
                camera.glassesConnected = camera.glassesWifiConnected = true;
                // A video goes to the media server wherever photos go, so its line tells the
                // address problem for all three destinations. The photo line is checked just for
                // macBookServer, the one destination where a photo needs the address.
                EXPECT_EQ(cameraModeStatus(camera, CameraCaptureMode::video), a.problem);
                if (destination == PhotoDestination::macBookServer)
                    EXPECT_EQ(cameraModeStatus(camera, CameraCaptureMode::photo), a.problem);
            }
        }
    }
}

// localCameraSetupHint looks at two things on its own: the address, which brings the hint when it
// is blank or holds the placeholder, and the words of the status. Either is enough. A failure as
// such is not: "upload failed" beside a good address brings no hint.
TEST(CameraSetupHint, BlankPlaceholderAndStatusWordsBringTheHint)
{
    const std::string good = "http://192.168.1.20:8787/upload";
    struct Case {
        std::string url;
        std::string status;
        bool hint;
    };
    for (const Case& c : std::vector<Case>{
             {"", "Camera: ok", true},
             {"   \n", "Camera: ok", true},
             {"http://<computer-ip>:8787/upload", "Camera: ok", true},
             {"http://<COMPUTER-IP>:8787/upload", "Camera: ok", false},
             {good, "Camera: WEBHOOK TEST FAILED", true},
             {good, "Camera: server returned HTTP 404", true},
             {good, "Camera: timed out", true},
             // The glasses delivered to the address before the wait for its record timed out.
             {good, "Camera: timed out waiting for local server upload", false},
             {good, "Camera: timed out waiting for local server video upload", false},
             {"http://<computer-ip>:8787/upload", "Camera: timed out waiting for local server upload", true},
             {good, "Enter a valid http:// or https:// media upload URL.", true},
             {good, "Enter a webhook URL like http://host", true},
             {good, "ENTER A WEBHOO\u212A URL LIKE http://host", true},
             {good, "Camera: upload failed", false},
             {good, "Camera: ok", false},
         }) {
        const auto hint = localCameraSetupHint(c.url, c.status);
        EXPECT_EQ(hint.has_value(), c.hint) << c.url << " / " << c.status;
        if (hint) {
            // rfind with position 0 is a test for a prefix: it looks at the very start and gives 0
            // or npos. The hint is checked in two pieces, so the words between "from the " and "
            // root" are left open.
            EXPECT_EQ(hint->rfind("Cloud server setup: run python3 local-demo-cloud/server.py from the ", 0), 0u);
            EXPECT_NE(hint->find(" root, then paste the printed Media upload URL here. It looks like "
                                 "http://<computer-ip>:8787/upload."),
                      std::string::npos);
        }
    }
}

// setupHint puts a condition in front of localCameraSetupHint: the upload address must matter for
// what the user is about to do. The blank address would bring the hint everywhere, so each false
// here comes from the mode and the destination.
TEST(CameraReadiness, SetupHintNeedsVideoModeOrTheCloudServer)
{
    CameraViewState camera = online();
    camera.webhookUrl = "  ";
    EXPECT_FALSE(setupHint(camera, CameraCaptureMode::photo));
    EXPECT_TRUE(setupHint(camera, CameraCaptureMode::video));
    camera.photoDestination = PhotoDestination::glassesStorage;
    EXPECT_FALSE(setupHint(camera, CameraCaptureMode::photo));
    camera.photoDestination = PhotoDestination::macBookServer;
    EXPECT_TRUE(setupHint(camera, CameraCaptureMode::photo));
}

// Covers three separate gates. Photos saved on the glasses need the gallery server, video needs
// Wi-Fi, and a running action holds back its own kind of capture and leaves the other one usable.
TEST(CameraReadiness, HotspotWifiAndRunningActionsGateTheControls)
{
    // galleryServerReachable has three states. Unset and false both keep the photo controls off,
    // but captureButtonTitle words them differently ("Preparing hotspot..." and "Connect glasses
    // hotspot"), so unset must not be folded into false. Just true opens the controls.
    CameraViewState storage = online(PhotoDestination::glassesStorage);
    EXPECT_TRUE(needsGlassesHotspotSetup(storage));
    EXPECT_FALSE(photoControlsEnabled(storage));
    storage.galleryServerReachable = false;
    EXPECT_FALSE(photoControlsEnabled(storage));
    storage.galleryServerReachable = true;
    EXPECT_TRUE(photoControlsEnabled(storage));

    // Being off Wi-Fi stops video but not a photo to the phone. glassesWifiOff reports a state
    // worth telling the user, not the bare flag: it turns false once photos are kept on the
    // glasses, and again when the glasses are not connected at all.
    CameraViewState noWifi = online();
    noWifi.glassesWifiConnected = false;
    EXPECT_TRUE(glassesWifiOff(noWifi));
    EXPECT_FALSE(videoControlsEnabled(noWifi));
    EXPECT_TRUE(photoControlsEnabled(noWifi));
    noWifi.photoDestination = PhotoDestination::glassesStorage;
    EXPECT_FALSE(glassesWifiOff(noWifi));
    noWifi.glassesConnected = false;
    EXPECT_FALSE(glassesWifiOff(noWifi));

    // Running actions are known by their exact titles. "Capture scan photo" blocks photos and
    // "Stop & upload video" blocks video, but "capture & upload" in lower case blocks nothing.
    // Changing a title where the action is started without changing it in these functions would
    // leave the button active during the action.
    CameraViewState busy = online();
    busy.activeAction = "Capture scan photo";
    EXPECT_FALSE(photoControlsEnabled(busy));
    EXPECT_TRUE(videoControlsEnabled(busy));
    busy.activeAction = "Stop & upload video";
    EXPECT_TRUE(photoControlsEnabled(busy));
    EXPECT_FALSE(videoControlsEnabled(busy));
    busy.activeAction = "capture & upload";
    EXPECT_TRUE(photoControlsEnabled(busy));

    // Glasses without a camera take no photo, whatever the destination.
    for (const auto destination : {PhotoDestination::thisPhone, PhotoDestination::macBookServer}) {
        // glassesStorage is left out of the loop because its photo controls would be off anyway
        // while the gallery server is not reachable, which would prove nothing about the camera.
        CameraViewState noCamera = online(destination);
        noCamera.glassesLackCamera = true;
        EXPECT_FALSE(photoControlsEnabled(noCamera));
        EXPECT_EQ(captureButtonTitle(noCamera), "No camera on these glasses");
    }
}

// A running recording stops over Bluetooth: off Wi-Fi its Stop stays usable and the card says the upload needs Wi-Fi;
// only a new recording waits for Wi-Fi.
TEST(CameraReadiness, ARecordingOffWifiCanStillBeStopped)
{
    const std::string needsWifi = "The glasses are off Wi-Fi: a stop ends the recording, but its upload needs Wi-Fi.";
    // Three answers are checked for each row: the title, whether a tap is allowed, and the reason
    // shown beside the button. A reason of nullopt means that the title already says what is
    // missing.
    struct Case {
        const char* name;
        bool recording;
        const char* address;
        const char* title;
        bool enabled;
        std::optional<std::string> reason;
    };
    // The rows differ by one field at a time. With a recording the button works and carries a
    // note; without one it is off and its title asks for Wi-Fi. In the third row the unusable
    // address outranks the note about Wi-Fi and turns the button off even though a recording runs.
    // So a reason may stand beside an enabled button, and code must not take its presence to mean
    // that the button is off.
    const Case cases[] = {
        {"recording", true, "http://192.168.1.20:8787/upload", "Stop & upload video", true, needsWifi},
        {"not recording", false, "http://192.168.1.20:8787/upload", "Connect glasses to Wi-Fi", false, std::nullopt},
        {"recording, unusable address", true, "http://<computer-ip>:8787/upload", "Stop & upload video", false,
         "Replace <computer-ip> with the cloud server IP."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.glassesWifiConnected = false;
        camera.videoRecording = c.recording;
        camera.webhookUrl = c.address;
        EXPECT_EQ(videoButtonLabel(camera), c.title);
        EXPECT_EQ(videoControlsEnabled(camera), c.enabled);
        EXPECT_EQ(videoBlockedReason(camera), c.reason);
        // Losing the connection turns the button off in all three rows, including the first one,
        // where the running recording had kept it on.
        camera.glassesConnected = false;
        EXPECT_FALSE(videoControlsEnabled(camera));
    }
}

// A tap on an address that cannot take the upload could only be refused: the video button, and the photo button
// while photos go to the media server, stay off with the refusal's own words beside them until a usable one is typed.
TEST(CameraReadiness, AnUnusableUploadAddressKeepsItsButtonsOffAndSaysWhy)
{
    // No problem means that the address is usable, and every expectation below follows from that
    // one field. A new row needs just an address and the words of its refusal.
    struct Case {
        const char* address;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"http://<computer-ip>:8787/upload", "Replace <computer-ip> with the cloud server IP."},
        {"", "Enter the cloud server media upload URL."},
        {"  \n", "Enter the cloud server media upload URL."},
        {"ftp://192.168.1.20/upload", "Enter a valid http:// or https:// media upload URL."},
        {"http:///upload", "Enter a valid http:// or https:// media upload URL."},
        {"http://192.168.1.20:8787/upload", std::nullopt},
        {" https://media.example.com/upload ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.webhookUrl = c.address;
        const bool usable = !c.problem;
        // The same words must come from uploadAddressProblem and from the reasons beside both
        // buttons. The title meanwhile stays "Start video", which is why the reason has to be
        // shown at all.
        EXPECT_EQ(uploadAddressProblem(camera), c.problem);
        EXPECT_EQ(videoControlsEnabled(camera), usable);
        EXPECT_EQ(videoBlockedReason(camera), c.problem);
        EXPECT_EQ(videoButtonLabel(camera), "Start video");
        EXPECT_EQ(photoControlsEnabled(camera), usable);
        EXPECT_EQ(photoBlockedReason(camera), c.problem);
        // Neither header says "ready" above a button that is off.
        const std::string word = usable ? "ready" : "check upload URL";
        // Both headers go to "check upload URL" here because the destination is the media server.
        // In the inner loop the photo header goes back to "ready" while the video header keeps
        // this word.
        EXPECT_EQ(videoStateLabel(camera), word);
        EXPECT_EQ(photoStateLabel(camera), word);
        // A recording under way cannot be stopped and uploaded to it either.
        camera.videoRecording = true;
        EXPECT_EQ(videoControlsEnabled(camera), usable);

        // Photos to the phone or the glasses need no upload address.
        for (const auto destination : {PhotoDestination::thisPhone, PhotoDestination::glassesStorage}) {
            CameraViewState elsewhere = online(destination);
            // Needed for the glassesStorage pass: without it the missing hotspot would turn the
            // photo button off, and the check could not show that the address plays no part. For
            // thisPhone the photo button is expected to be on either way.
            elsewhere.galleryServerReachable = true;
            elsewhere.webhookUrl = c.address;
            EXPECT_TRUE(photoControlsEnabled(elsewhere));
            EXPECT_EQ(photoBlockedReason(elsewhere), std::nullopt);
            EXPECT_EQ(videoBlockedReason(elsewhere), c.problem);
            EXPECT_EQ(photoStateLabel(elsewhere), "ready");
            EXPECT_EQ(videoStateLabel(elsewhere), word);
        }
    }

    // Where the button is off for another reason, its own title says that one; the address waits its turn.
    CameraViewState offline = online(PhotoDestination::macBookServer);
    // The address is empty, yet neither button gives a reason, because with the glasses away both
    // titles already ask for a connection. Two complaints at once would hide which step comes
    // first.
    offline.webhookUrl = "";
    offline.glassesConnected = false;
    EXPECT_EQ(videoBlockedReason(offline), std::nullopt);
    EXPECT_EQ(photoBlockedReason(offline), std::nullopt);
    CameraViewState noWifi = online(PhotoDestination::macBookServer);
    noWifi.webhookUrl = "";
    noWifi.glassesWifiConnected = false;
    // Off Wi-Fi the two buttons part ways. The video button's title asks for Wi-Fi, so its reason
    // stays empty; a photo can be taken without Wi-Fi, so for the photo button the address is the
    // first obstacle and is told.
    EXPECT_EQ(videoBlockedReason(noWifi), std::nullopt);
    EXPECT_EQ(photoBlockedReason(noWifi), "Enter the cloud server media upload URL.");
}

// Walks one state through the life of a photo kept on the glasses: nothing taken, saved, then
// shown. An image and an address each end the wait alone, so the image is taken away again before
// the address is tried.
TEST(CameraReadiness, WaitingForGlassesPreviewEndsWithAnAddressOrAnImage)
{
    CameraViewState camera = online(PhotoDestination::glassesStorage);
    EXPECT_FALSE(waitingForGlassesPreview(camera));
    camera.photoPreviewDetails = photo("Glasses storage", "saved");
    EXPECT_TRUE(waitingForGlassesPreview(camera));
    camera.hasPhotoPreviewImage = true;
    EXPECT_FALSE(waitingForGlassesPreview(camera));
    camera.hasPhotoPreviewImage = false;
    camera.photoPreviewUrl = "http://192.168.43.1:8089/p.jpg";
    EXPECT_FALSE(waitingForGlassesPreview(camera));
}

// A photo the glasses have taken and that is not here yet is said to be on its way, by the path it takes.
TEST(CameraTitles, ThePhotoTakenButNotHereIsOnItsWay)
{
    // The state picks the line. "acknowledged" reads the same for the phone and the media server,
    // "saved" speaks of loading a preview from the glasses, and a state with no line of its own,
    // such as "waiting", falls back to the general one.
    const struct {
        PhotoDestination destination;
        const char* state;
        const char* line;
    } cases[] = {
        {PhotoDestination::thisPhone, "acknowledged", "Photo taken; waiting for its upload"},
        {PhotoDestination::macBookServer, "acknowledged", "Photo taken; waiting for its upload"},
        {PhotoDestination::glassesStorage, "saved", "Photo saved on glasses; loading its preview"},
        {PhotoDestination::thisPhone, "waiting", "Waiting for camera capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        CameraViewState camera = online(c.destination);
        camera.photoPreviewDetails = photo("Source", c.state);
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), c.line);
    }
}

// Two tables, one for the word in the photo header and one for the button's title. Both pin an
// order of precedence, so moving a check in photoStateLabel or captureButtonTitle shows up as a
// changed row.
TEST(CameraTitles, PhotoStateWordAndCaptureButton)
{
    struct Case {
        std::optional<std::string> state;
        bool url;
        const char* word;
    };
    // Unlike status phrases, states are compared exactly: "error" is shown, "Error" is unknown and
    // falls back to "ready". "preview" without an address is "ready" too, since there is nothing
    // to show yet. An address wins over the state, even over "error".
    for (const Case& c : std::vector<Case>{{std::nullopt, false, "ready"},
                                           {"error", false, "error"},
                                           {"Error", false, "ready"},
                                           {"saved", false, "saved"},
                                           {"acknowledged", false, "acknowledged"},
                                           {"preview", false, "ready"},
                                           {"error", true, "preview ready"}}) {
        CameraViewState camera = online();
        if (c.state)
            camera.photoPreviewDetails = photo("Phone receiver", *c.state);
        if (c.url)
            camera.photoPreviewUrl = "http://host/p.jpg";
        EXPECT_EQ(photoStateLabel(camera), c.word);
    }
    // Never "ready" beside "Capturing..." or "Connect glasses first".
    CameraViewState capturing = online();
    // A running capture replaces "ready", but a preview address set afterwards wins over the
    // capture. The header speaks of the picture the user sees, while the button says that a new
    // one is on its way.
    capturing.activeAction = "Capture & upload";
    EXPECT_EQ(photoStateLabel(capturing), "capturing");
    capturing.photoPreviewUrl = "http://host/p.jpg";
    EXPECT_EQ(photoStateLabel(capturing), "preview ready") << "the last photo still shows";
    CameraViewState offline = online();
    offline.glassesConnected = false;
    EXPECT_EQ(photoStateLabel(offline), "offline");
    EXPECT_EQ(videoStateLabel(offline), "offline");

    // Holds the five inputs that decide the title. A reachable of nullopt means that the gallery
    // server's state is not known yet, which is not the same as false.
    struct Button {
        bool connected;
        PhotoDestination destination;
        std::optional<bool> reachable;
        std::optional<std::string> action;
        bool scan;
        const char* title;
    };
    const auto phone = PhotoDestination::thisPhone;
    const auto glasses = PhotoDestination::glassesStorage;
    // The rows run from the strongest reason to the weakest: not connected, hotspot not ready, a
    // photo action running, scan mode, then the plain title. The first row has an action running
    // and still asks for a connection. "Capturing..." appears for either photo action whatever
    // scan is, and an unrelated action such as "Test webhook" leaves the title alone.
    for (const Button& b : std::vector<Button>{
             {false, phone, std::nullopt, "Capture & upload", false, "Connect glasses first"},
             {true, glasses, std::nullopt, std::nullopt, false, "Preparing hotspot..."},
             {true, glasses, false, std::nullopt, false, "Connect glasses hotspot"},
             {true, glasses, true, "Capture & upload", true, "Capturing..."},
             {true, phone, std::nullopt, "Capture scan photo", false, "Capturing..."},
             {true, phone, std::nullopt, "Test webhook", true, "Capture scan photo"},
             {true, phone, std::nullopt, std::nullopt, false, "Capture photo"},
         }) {
        CameraViewState camera = online(b.destination);
        camera.glassesConnected = b.connected;
        camera.galleryServerReachable = b.reachable;
        camera.activeAction = b.action;
        camera.scanMode = b.scan;
        EXPECT_EQ(captureButtonTitle(camera), b.title);
    }
}

// The first half changes one state step by step, each step adding a fact that must win over those
// before it. The second half does the same for the button's title with a table.
TEST(CameraTitles, VideoStateWordAndRecordButton)
{
    CameraViewState camera = online();
    EXPECT_EQ(videoStateLabel(camera), "ready");
    // Off Wi-Fi gives "needs Wi-Fi"; taking the connection away as well gives "offline". The
    // missing connection has to be checked first, or glasses that are switched off would be said
    // to lack Wi-Fi.
    camera.glassesWifiConnected = false;
    EXPECT_EQ(videoStateLabel(camera), "needs Wi-Fi");
    camera.glassesConnected = false;
    EXPECT_EQ(videoStateLabel(camera), "offline");
    camera = online();
    camera.videoPreviewDetails = video("Cloud server", "uploading");
    EXPECT_EQ(videoStateLabel(camera), "uploading");
    // An empty state is passed through as it is and does not turn into "ready": once details
    // exist, their state is the word. Then a preview address wins over the state, and a running
    // recording wins over both.
    camera.videoPreviewDetails = video("Cloud server", "");
    EXPECT_EQ(videoStateLabel(camera), "");
    camera.videoPreviewUrl = "http://host/v.mp4";
    EXPECT_EQ(videoStateLabel(camera), "preview ready");
    camera.videoRecording = true;
    EXPECT_EQ(videoStateLabel(camera), "recording");

    struct Button {
        bool connected;
        bool wifi;
        std::optional<std::string> action;
        bool recording;
        const char* title;
    };
    // With no connection everything else is ignored. A recording that runs offers its stop even
    // off Wi-Fi, and Wi-Fi is asked for when there is none to stop. Just the video actions change
    // the title to a progress text: with "Capture & upload" running beside a recording it stays
    // "Stop & upload video", because that action is the photo's.
    for (const Button& b : std::vector<Button>{
             {false, false, "Start video recording", true, "Connect glasses first"},
             {true, false, std::nullopt, true, "Stop & upload video"},
             {true, false, std::nullopt, false, "Connect glasses to Wi-Fi"},
             {true, true, "Start video recording", false, "Starting video..."},
             {true, true, "Stop & upload video", true, "Uploading video..."},
             {true, true, "Capture & upload", true, "Stop & upload video"},
             {true, true, std::nullopt, false, "Start video"},
         }) {
        CameraViewState c = online();
        c.glassesConnected = b.connected;
        c.glassesWifiConnected = b.wifi;
        c.activeAction = b.action;
        c.videoRecording = b.recording;
        EXPECT_EQ(videoButtonLabel(c), b.title);
    }
}

// Glasses in hand without a camera, whether connected or only saved or picked, are told to have none: connecting them
// would give no capture, and no capture is awaited from them.
TEST(CameraTitles, GlassesWithoutACameraAreToldSoConnectedOrAway)
{
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "away");
        CameraViewState camera = online();
        // Both flags move together, since a lost connection takes the Wi-Fi state with it. The
        // words below must be the same in both passes, so the lack of a camera is checked before
        // the connection.
        camera.glassesConnected = camera.glassesWifiConnected = connected;
        camera.glassesLackCamera = true;
        EXPECT_EQ(captureButtonTitle(camera), "No camera on these glasses");
        EXPECT_EQ(videoButtonLabel(camera), "Video needs camera glasses");
        EXPECT_EQ(photoStateLabel(camera), "no camera");
        EXPECT_EQ(videoStateLabel(camera), "no camera");
        EXPECT_FALSE(photoControlsEnabled(camera));
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "No camera to capture with");
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "No camera to record with");
        // A failure now outranks "No camera to capture with", so the line says what came of the
        // attempt. The preview image set next outranks "No photo received" in turn.
        camera.cameraStatus = "Camera: photo failed (This command requires Vorlen Live glasses.)";
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "No photo received");
        // A photo taken by camera glasses before still shows as what it is: an earlier one than the failure above.
        camera.hasPhotoPreviewImage = true;
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo),
                  "Earlier photo preview loaded from phone receiver");
    }
}

// One state is carried through the whole test, so the order of the statements matters: the video
// address set early on is still there when the photo lines are checked, and is used again for the
// "Earlier video" check.
TEST(CameraTitles, SdkStatusDetailPerModeAndSource)
{
    CameraViewState camera = online();
    // The recording flag and the stop action are both set, and the recording wins. When the flag
    // drops, the action is what is left and the line turns to the upload. With neither, it
    // explains what will happen, until a preview takes its place.
    camera.videoRecording = true;
    camera.activeAction = "Stop & upload video";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "Recording MP4 on glasses");
    camera.videoRecording = false;
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "Uploading video to media server");
    camera.activeAction.reset();
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video),
              "MP4 uploads to the media server after recording stops");
    camera.videoPreviewUrl = "http://host/v.mp4";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "Video preview loaded from media server");

    // The video preview already set must not leak into the photo line, which still waits for its
    // own capture.
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Waiting for camera capture");
    // After a failed capture nothing is awaited any more.
    camera.cameraStatus = "Camera: photo failed (This command requires Vorlen Live glasses.)";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "No photo received");
    // Beside that failure the preview shown is an earlier photo's.
    camera.hasPhotoPreviewImage = true;
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Earlier photo preview loaded from phone receiver");
    // A failed webhook test also makes the previews on screen earlier ones, for video here and for
    // a photo at the end of the test. The line must not suggest that the picture shown proves that
    // the upload works now.
    camera.cameraStatus = "Camera: webhook test failed: http://192.168.1.20:8787/ returned HTTP 404.";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "Earlier video preview loaded from media server");
    // A line that tells of success takes "Earlier" away again. The word is worked out from the
    // current status on each call, not remembered.
    camera.cameraStatus = "Camera: received phone upload p-1";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Photo preview loaded from phone receiver");
    // photoPreviewSource is not set in this test, so the chosen destination names the path of the
    // preview. Once the source is set, it is the one that counts, as the later tests show.
    camera.photoDestination = PhotoDestination::glassesStorage;
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Photo preview downloaded from glasses");
    camera.photoDestination = PhotoDestination::macBookServer;
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Photo preview loaded from cloud server");
    camera.cameraStatus = "Camera: webhook test failed: http://192.168.1.20:8787/ returned HTTP 404.";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Earlier photo preview loaded from cloud server");
}

// A preview is said to be an earlier one only beside a capture or check that failed since: a line that asks for a
// usable address is no such failure, so the words stay as they were while the address is typed and once it is usable.
TEST(CameraTitles, ALineThatAsksForAnAddressMakesNoPreviewEarlier)
{
    // The first three lines hold failure phrases, so isCameraStatusFailure is true for them, and
    // still they must not make a preview "earlier". The check behind that word has to leave out
    // requests for an address.
    const struct {
        std::string status;
        bool earlier;
    } cases[] = {
        {"Camera: Replace <computer-ip> with the cloud server IP.", false},
        {"Camera: Enter the cloud server media upload URL.", false},
        {"Camera: Enter a valid http:// or https:// media upload URL.", false},
        {"Camera: ready to upload to the media server", false},
        {"Camera: photo failed (Upload failed: Could not connect to the server.)", true},
        {"Camera: webhook test failed: http://192.168.1.20:8787/ returned HTTP 404.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A photo downloaded from the glasses, then photos sent to the media server.
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.hasPhotoPreviewImage = true;
        // The source differs from the destination on purpose, which brings the tail about the next
        // photo. The full expected text is then "Photo preview downloaded from glasses; the next
        // photo goes to the cloud server", with "Earlier photo" in front in the rows that tell of
        // a failure.
        camera.photoPreviewSource = PhotoDestination::glassesStorage;
        camera.photoPreviewDetails = photo("Glasses gallery", "preview");
        camera.videoPreviewUrl = "http://192.168.1.20:8787/media/v.mp4";
        camera.cameraStatus = c.status;
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo),
                  std::string(c.earlier ? "Earlier photo" : "Photo") +
                      " preview downloaded from glasses; the next photo goes to the cloud server");
        // The video line has no tail: videos go to the media server whichever destination is
        // picked for photos.
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video),
                  std::string(c.earlier ? "Earlier video" : "Video") + " preview loaded from media server");
    }
}

// The line names the path the shown preview took, whichever destination is chosen since; where that is another, it
// says where the next photo goes, so that no line speaks of the old path as the one in use.
TEST(CameraTitles, SdkStatusDetailNamesThePreviewsSourceInEveryMode)
{
    struct Source {
        PhotoDestination path;
        const char* text;
    };
    for (const Source& source : {Source{PhotoDestination::thisPhone, "Photo preview loaded from phone receiver"},
                                 Source{PhotoDestination::glassesStorage, "Photo preview downloaded from glasses"},
                                 Source{PhotoDestination::macBookServer, "Photo preview loaded from cloud server"}}) {
        // Crosses the three sources with the three destinations, nine combinations. In the three
        // where they agree the line ends after the source; in the other six it adds "; the next
        // photo" and where that photo goes. The tails differ in their verb, "goes to" or "saves
        // on", so each is written out whole.
        for (const auto& [mode, next] : {std::pair{PhotoDestination::thisPhone, "goes to the phone receiver"},
                                         std::pair{PhotoDestination::glassesStorage, "saves on the glasses"},
                                         std::pair{PhotoDestination::macBookServer, "goes to the cloud server"}}) {
            SCOPED_TRACE(std::string(source.text) + ", mode " + std::to_string(static_cast<int>(mode)));
            CameraViewState camera = online(mode);
            camera.photoPreviewSource = source.path;
            // The cloud server's preview is an address; the phone holds the image of the other two.
            if (source.path == PhotoDestination::macBookServer)
                camera.photoPreviewUrl = "http://192.168.1.20:8787/p.jpg";
            else
                camera.hasPhotoPreviewImage = true;
            EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo),
                      mode == source.path ? std::string(source.text)
                                          : std::string(source.text) + "; the next photo " + next);
        }
    }
}

// The smallest set of values for a photo sample. Size and compression are plain strings that end
// up as enumerator names in the printed code, so "medium" becomes vorlen::PhotoSize::medium. What
// the tests do not set shows up in the expected sample as defaults: a field of view of 102,
// position 0 and the sound on.
CameraSdkCallValues plainPhoto()
{
    CameraSdkCallValues values;
    values.photoSize = "medium";
    values.photoCompression = "low";
    return values;
}

// The request by named fields in the order of PhotoRequest::Options, opening with the headers a host copying it needs.
TEST(CameraSdkCall, PhonePhotoSampleLineByLine)
{
    // The order of the fields is not a matter of taste: C++20 lets designated initializers appear
    // just in the order of declaration, so a sample with two fields swapped would not compile for
    // whoever copies it. In the expected text "\\n" is a backslash followed by an n, part of the
    // printed code, so lines() does not split there.
    EXPECT_EQ(lines(cameraSdkCall(plainPhoto())),
              (std::vector<std::string>{
                  "#include <vorlen/sdk/VorlenBluetoothSDKAsync.hpp>",
                  "#include <boost/asio/use_future.hpp>",
                  "auto fov = sdk->setCameraFov(",
                  "    vorlen::CameraFov(102, vorlen::cameraRoiPositionFrom(0)),",
                  "    boost::asio::use_future).get();",
                  "std::cout << \"Camera FOV applied at \" << fov.fov << \"\u00B0\\n\";",
                  "auto photo = sdk->requestPhoto(",
                  "    vorlen::PhotoRequest({",
                  "        .size = vorlen::PhotoSize::medium,",
                  "        .webhookUrl = uploadUrl,",
                  "        .compress = vorlen::PhotoCompression::low,",
                  "        .sound = true,",
                  "        // exposureTimeNs and iso unset: auto exposure and ISO",
                  "    }),",
                  "    boost::asio::use_future).get();",
                  "std::cout << \"Photo delivered: \" << photo.requestId() << \"\\n\";",
              }));
    // Checked on the string itself, because lines() gives the same list with or without a newline
    // at the end.
    EXPECT_NE(cameraSdkCall(plainPhoto()).back(), '\n');
}

TEST(CameraSdkCall, GlassesStorageManualExposureAndTuningLines)
{
    // Cuts out the lines strictly between the opening and the closing of the request. The checks
    // below can then name the fields alone, without repeating the headers and the field-of-view
    // call. The markers include their indentation, so a change to the layout of the sample has to
    // be made here too.
    auto requestFields = [](const CameraSdkCallValues& values) {
        auto all = lines(cameraSdkCall(values));
        const auto open = std::find(all.begin(), all.end(), "    vorlen::PhotoRequest({");
        const auto close = std::find(all.begin(), all.end(), "    }),");
        EXPECT_TRUE(open != all.end() && close != all.end());
        return std::vector<std::string>(open + 1, close);
    };
    // Storing on the glasses drops .webhookUrl and adds .save = true. The new field does not take
    // the place of the old one: it comes after .compress, where the order of the options puts it.
    CameraSdkCallValues storage = plainPhoto();
    storage.destination = PhotoDestination::glassesStorage;
    EXPECT_EQ(requestFields(storage), (std::vector<std::string>{
                                          "        .size = vorlen::PhotoSize::medium,",
                                          "        .compress = vorlen::PhotoCompression::low,",
                                          "        .save = true,",
                                          "        .sound = true,",
                                          "        // exposureTimeNs and iso unset: auto exposure and ISO",
                                      }));

    // Manual exposure sends its time and ISO and leaves the automatic exposure's limits out.
    CameraSdkCallValues manual = plainPhoto();
    // Divisor and ISO cap are set on purpose, to show that they vanish once the exposure is
    // manual. The time and the ISO printed are the values' defaults: 8333333 ns is about 1/120 s,
    // written with ".0" so that it is a floating-point literal. The comment line about automatic
    // exposure goes as well.
    manual.exposureManual = true;
    manual.aeExposureDivisor = 2;
    manual.isoCap = 800;
    EXPECT_EQ(requestFields(manual), (std::vector<std::string>{
                                         "        .size = vorlen::PhotoSize::medium,",
                                         "        .webhookUrl = uploadUrl,",
                                         "        .compress = vorlen::PhotoCompression::low,",
                                         "        .sound = true,",
                                         "        .exposureTimeNs = 8333333.0,",
                                         "        .iso = 200,",
                                     }));

    CameraSdkCallValues tuned = plainPhoto();
    // zsl is set to false, not left unset, and must be printed: an unset field leaves the choice
    // to the default, while false asks for it to be off. The gain is printed as a quoted string,
    // unlike size and compression.
    tuned.aeExposureDivisor = 2;
    tuned.zsl = false;
    tuned.ispAnalogGain = "low";
    const auto tunedFields = requestFields(tuned);
    // Tuning lines come after the fixed fields, so the last three entries are enough. Their order
    // is compared too, for the same reason as in the full sample.
    EXPECT_EQ(std::vector<std::string>(tunedFields.end() - 3, tunedFields.end()),
              (std::vector<std::string>{"        .aeExposureDivisor = 2,", "        .zsl = false,",
                                        "        .ispAnalogGain = \"low\","}));

    // The helper behind the zsl line. A value that is present gives a finished line, indentation
    // and comma included; nullopt gives no line at all, so the caller can skip it.
    EXPECT_EQ(boolTuningLine("zsl", true), "        .zsl = true,");
    EXPECT_FALSE(boolTuningLine("zsl", std::nullopt));
}

TEST(CameraSdkCall, VideoSampleIgnoresPhotoSettings)
{
    // The two sets of values differ in three photo settings and in the field of view. Of these
    // just the field of view may reach the video sample, since the camera is set up by the same
    // call in both modes.
    CameraSdkCallValues one = plainPhoto();
    one.mode = CameraCaptureMode::video;
    CameraSdkCallValues other = one;
    other.photoSize = "max";
    other.exposureManual = true;
    other.zsl = true;
    other.fov = 118;
    const auto sample = lines(cameraSdkCall(one));
    // A fatal check, because the lines below index up to 15 and would read past the end of a
    // shorter sample.
    ASSERT_EQ(sample.size(), 16u);
    EXPECT_EQ(sample[1], "#include <boost/asio/use_future.hpp>");
    EXPECT_EQ(sample[10], "    vorlen::VideoRecordingRequest(videoRequestId, true, true, 1),");
    EXPECT_EQ(sample[14], "    videoRequestId, uploadUrl, std::nullopt, boost::asio::use_future).get();");
    EXPECT_EQ(sample[15], "std::cout << \"Video stopped: \" << stopped.status() << \"\\n\";");
    auto otherLines = lines(cameraSdkCall(other));
    EXPECT_EQ(otherLines[3], "    vorlen::CameraFov(118, vorlen::cameraRoiPositionFrom(0)),");
    // Puts the one line that is allowed to differ back to that of the first sample. If the two
    // lists are then equal, the photo settings have changed nothing else.
    otherLines[3] = sample[3];
    EXPECT_EQ(otherLines, sample);
}

// Rows and summary are two views of the same record. Rows show the stored state, apart from
// "saved", and the summary joins the most telling parts with a middle dot. Without a record each
// has its own placeholder text.
TEST(CameraDetails, PhotoRowsAndSummaries)
{
    EXPECT_EQ(photoDetailsRows(std::nullopt),
              (std::vector<PhotoDetailsRow>{{"Status", "No photo metadata received yet"}}));
    EXPECT_EQ(photoDetailsSummary(std::nullopt), "Waiting for first photo preview");

    // A source that is empty still gets its row, with an empty value, while fields that are not
    // set give no row. Emptiness and absence must stay apart: requestId is set to "" below for the
    // same reason.
    EXPECT_EQ(photoDetailsRows(photo("", "acknowledged")),
              (std::vector<PhotoDetailsRow>{{"Source", ""}, {"State", "acknowledged"}}));
    EXPECT_EQ(photoDetailsSummary(photo("Phone receiver", "acknowledged")), "Phone receiver \u00B7 acknowledged");
    // "saved" becomes "saved on glasses" in the row as well as in the summary. "preview" is
    // treated differently: the summary says "preview ready", and the row keeps the stored word.
    EXPECT_EQ(photoDetailsRows(photo("Glasses", "saved"))[1].value, "saved on glasses");
    EXPECT_EQ(photoDetailsSummary(photo("Glasses", "saved")), "Glasses \u00B7 saved on glasses");

    PhotoPreviewDetails full = photo("Phone receiver", "preview");
    // 245000 bytes are 239.3 units of 1024, rounded up to the "240 KB" expected below.
    full.byteCount = 245000;
    full.width = 1280;
    full.height = 960;
    full.requestId = "";
    EXPECT_EQ(photoDetailsSummary(full), "Phone receiver \u00B7 240 KB \u00B7 1280 x 960 \u00B7 preview ready");
    const auto rows = photoDetailsRows(full);
    // Five rows come from source, state, request ID, byte count and dimensions; width and height
    // share one. The fatal check guards the indexing that follows.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], (PhotoDetailsRow{"State", "preview"}));
    EXPECT_EQ(rows[2], (PhotoDetailsRow{"Request ID", ""}));
    EXPECT_EQ(rows[4], (PhotoDetailsRow{"Dimensions", "1280 x 960"}));

    PhotoPreviewDetails widthOnly = photo("Phone receiver", "preview");
    // A width without a height says nothing useful, so neither the rows nor the summary mention
    // it: the two rows are source and state.
    widthOnly.width = 1280;
    EXPECT_EQ(photoDetailsRows(widthOnly).size(), 2u);
    EXPECT_EQ(photoDetailsSummary(widthOnly), "Phone receiver \u00B7 preview ready");

    // A copy of the full record, so size and dimensions are still set. The summary must drop them
    // all and say just the error, with "Photo failed" standing in while there is no error text.
    // The rows keep their fields and put the error last.
    PhotoPreviewDetails failed = full;
    failed.state = "error";
    EXPECT_EQ(photoDetailsSummary(failed), "Error \u00B7 Photo failed");
    failed.error = "timeout";
    EXPECT_EQ(photoDetailsSummary(failed), "Error \u00B7 timeout");
    EXPECT_EQ(photoDetailsRows(failed).back(), (PhotoDetailsRow{"Error", "timeout"}));
}

// The wait for a delivered photo's upload record is said on the card only beside the acknowledged photo it is for.
TEST(CameraDetails, ThePhotoCardSaysTheRecordWaitOnlyBesideAnAcknowledgedPhoto)
{
    const std::string wait = "waiting for the media server's upload record, 0:40 left";
    struct Case {
        const char* name;
        const char* state;
        bool previewUrl;
        bool waiting;
        std::string summary;
    };
    // The wait is added in the first row alone. With an "error" state, or with a preview address,
    // the same stored text is left out, so a wait that has not been cleared yet does no harm. The
    // third row shows that a failure also replaces the source and the state.
    const std::vector<Case> cases{
        {"acknowledged, waiting", "acknowledged", false, true, "Cloud server \u00B7 acknowledged \u00B7 " + wait},
        {"acknowledged, no wait", "acknowledged", false, false, "Cloud server \u00B7 acknowledged"},
        {"failed meanwhile", "error", false, true, "Error \u00B7 Photo failed"},
        {"preview shown", "acknowledged", true, true, "Cloud server \u00B7 acknowledged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera;
        camera.photoPreviewDetails = photo("Cloud server", c.state);
        if (c.previewUrl)
            camera.photoPreviewUrl = "http://127.0.0.1/p.jpg";
        if (c.waiting)
            camera.photoRecordWait = wait;
        EXPECT_EQ(photoCardSummary(camera), c.summary);
    }
}

// A video the glasses reported uploaded is uploaded, not uploading: while the app waits for its upload record the
// card's word, footer and summary say so, with what the wait found and its time left. A wait the card has moved past
// (a failure, a shown preview, a new recording) is not said.
TEST(CameraDetails, TheVideoCardSaysUploadedAndTheRecordWaitOnlyWhileTheRecordIsAwaited)
{
    // Text of this kind is stored ready to show, with the time left in it, and is put at the end
    // of the summary unchanged.
    const std::string wait = "the media server answers with a body that is not an upload record, 2:58 left";
    struct Case {
        const char* name;
        const char* state;
        bool waiting;
        bool previewUrl;
        bool recording;
        std::string word;
        std::string summary;
    };
    // The first two rows have the same stored state, "uploading"; the wait alone turns it into
    // "uploaded". In the other rows the state, the preview or the recording decides, and the wait
    // leaves no trace although it is still set in each of them. The 4100 ms of every row appear as
    // "4.1 s", except beside the error, which replaces the whole summary.
    const std::vector<Case> cases{
        {"record awaited", "uploading", true, false, false, "uploaded",
         "Cloud server \u00B7 4.1 s \u00B7 uploaded \u00B7 " + wait},
        {"the glasses still upload", "uploading", false, false, false, "uploading",
         "Cloud server \u00B7 4.1 s \u00B7 uploading"},
        {"timed out meanwhile", "error", true, false, false, "error", "Error \u00B7 Video failed"},
        {"preview shown", "preview", true, true, false, "preview ready",
         "Cloud server \u00B7 4.1 s \u00B7 preview ready"},
        {"a new recording", "recording", true, false, true, "recording", "Cloud server \u00B7 4.1 s \u00B7 recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online();
        auto details = video("Cloud server", c.state);
        details.durationMs = 4100;
        camera.videoPreviewDetails = details;
        if (c.waiting)
            camera.videoRecordWait = wait;
        if (c.previewUrl)
            camera.videoPreviewUrl = "http://127.0.0.1/v.mp4";
        camera.videoRecording = c.recording;
        EXPECT_EQ(videoStateLabel(camera), c.word);
        // The footer of a running recording can carry the time so far, which has a test of its own
        // further down, so that row is left out here.
        if (!c.recording)
            EXPECT_EQ(videoFooterState(camera), c.word);
        EXPECT_EQ(videoCardSummary(camera, std::nullopt), c.summary);
    }
}

// The empty preview's badge says what is awaited; once the photo or the video has failed, that none is, until the
// next one is under way. A photo the server holds but the app cannot show is said to be so on the call card.
TEST(CameraDetails, TheBadgeSaysNoWaitOnceThePhotoOrVideoHasFailed)
{
    // nextUnderWay stands for a new capture started after the one that the state describes. It
    // matters in the last row, where the stored "error" is still there but something is awaited
    // again.
    struct Case {
        const char* name;
        std::optional<std::string> state;
        bool nextUnderWay;
        const char* photoBadge;
        const char* videoBadge;
    };
    const std::vector<Case> cases{
        {"nothing yet", std::nullopt, false, "JPEG \u00B7 waiting", "MP4 \u00B7 waiting"},
        {"acknowledged", "acknowledged", false, "JPEG \u00B7 waiting", "MP4 \u00B7 waiting"},
        {"uploading", "uploading", false, "JPEG \u00B7 waiting", "MP4 \u00B7 waiting"},
        {"failed", "error", false, "JPEG \u00B7 no photo", "MP4 \u00B7 no video"},
        {"failed, the next one under way", "error", true, "JPEG \u00B7 waiting", "MP4 \u00B7 waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        if (c.state) {
            camera.photoPreviewDetails = photo("Cloud server", *c.state);
            camera.videoPreviewDetails = video("Cloud server", *c.state);
        }
        // activeAction holds one action at a time, so the two badges are checked one after the
        // other, each with an action of its own kind running.
        if (c.nextUnderWay)
            camera.activeAction = "Capture & upload";
        EXPECT_EQ(photoPreviewBadge(camera), c.photoBadge);
        if (c.nextUnderWay)
            camera.activeAction = "Start video recording";
        EXPECT_EQ(videoPreviewBadge(camera), c.videoBadge);
    }
    CameraViewState camera = online(PhotoDestination::macBookServer);
    auto shownNot = photo("Cloud server", "error");
    // This address belongs to the photo's details and shows that the server has the picture;
    // camera.photoPreviewUrl, which would mean a preview on screen, stays unset. Together with the
    // "error" state this gives "received, but it could not be shown" instead of "No photo
    // received", while the header still says "error".
    shownNot.previewUrl = "http://192.168.1.20:8787/p.jpg";
    camera.photoPreviewDetails = shownNot;
    camera.cameraStatus = "Camera: photo could not be shown (HTTP 404)";
    EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Photo received, but it could not be shown");
    EXPECT_EQ(photoStateLabel(camera), "error");
}

// Nothing is awaited while no glasses are there to send it: the badges, summaries and the line under the button say
// what is missing; a video stopped with no upload asked for (by an unpair, say) brings none.
TEST(CameraDetails, AwayGlassesAreNotWaitedFor)
{
    struct Case {
        const char* name;
        bool connected;
        bool paired;
        std::optional<std::string> videoState;
        const char* photoBadge;
        const char* videoBadge;
        const char* photoSummary;
        const char* videoSummary;
        const char* photoLine;
    };
    // The third row shows that photo and video are judged apart. After an unpair the photo badge
    // says "no glasses", but the video badge says "no video", since the stopped recording is known
    // to bring none. The fourth row has the same stopped video with the glasses connected and
    // gives the same words for it, so a stop does not depend on the connection.
    const std::vector<Case> cases{
        {"nothing paired", false, false, std::nullopt, "JPEG \u00B7 no glasses", "MP4 \u00B7 no glasses",
         "No glasses paired: no photo preview", "No glasses paired: no video preview", "Pair glasses to capture"},
        {"paired, away", false, true, std::nullopt, "JPEG \u00B7 offline", "MP4 \u00B7 offline",
         "Connect glasses to take a photo", "Connect glasses to record a video", "Connect glasses to capture"},
        {"stopped at an unpair", false, false, "stopped", "JPEG \u00B7 no glasses", "MP4 \u00B7 no video",
         "No glasses paired: no photo preview", "Cloud server \u00B7 stopped, not uploaded", "Pair glasses to capture"},
        {"stopped, connected", true, true, "stopped", "JPEG \u00B7 waiting", "MP4 \u00B7 no video",
         "Waiting for first photo preview", "Cloud server \u00B7 stopped, not uploaded", "Waiting for camera capture"},
        {"connected", true, true, std::nullopt, "JPEG \u00B7 waiting", "MP4 \u00B7 waiting",
         "Waiting for first photo preview", "Waiting for first video preview", "Waiting for camera capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online();
        // Connected and paired are separate facts: a pair of glasses can be paired and away.
        // nothingPaired picks between "Pair glasses" and "Connect glasses" in the texts.
        camera.glassesConnected = camera.glassesWifiConnected = c.connected;
        camera.nothingPaired = !c.paired;
        if (c.videoState)
            camera.videoPreviewDetails = video("Cloud server", *c.videoState);
        EXPECT_EQ(photoPreviewBadge(camera), c.photoBadge);
        EXPECT_EQ(videoPreviewBadge(camera), c.videoBadge);
        EXPECT_EQ(photoCardSummary(camera), c.photoSummary);
        EXPECT_EQ(videoCardSummary(camera, std::nullopt), c.videoSummary);
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), c.photoLine);
    }
    // A photo the glasses delivered before they went: its record is awaited on the media server, not from them.
    CameraViewState delivered = online(PhotoDestination::macBookServer);
    delivered.glassesConnected = false;
    delivered.photoPreviewDetails = photo("Cloud server", "acknowledged");
    // It is this wait, not the "acknowledged" state, that keeps the badge on "waiting" while the
    // glasses are gone. Once it is cleared below, the state is unchanged and the badge falls to
    // "offline".
    delivered.photoRecordWait = "waiting for the media server's upload record, 0:35 left";
    EXPECT_EQ(photoPreviewBadge(delivered), "JPEG \u00B7 waiting");
    EXPECT_EQ(photoCardSummary(delivered),
              "Cloud server \u00B7 acknowledged \u00B7 waiting for the media server's upload record, 0:35 left");
    delivered.photoRecordWait.reset(); // the wait has ended
    EXPECT_EQ(photoPreviewBadge(delivered), "JPEG \u00B7 offline");
}

// With no glasses paired the Camera tab speaks of pairing, as the Device tab's camera line does, whichever model is
// picked to scan for: the picked model's lack of a camera is no glasses in hand.
TEST(CameraTitles, WithNothingPairedTheWordsAskForAPairWhateverModelIsPicked)
{
    for (const bool pickedLacksCamera : {false, true}) {
        SCOPED_TRACE(pickedLacksCamera ? "a model without a camera picked" : "camera glasses picked");
        CameraViewState camera = online();
        camera.glassesConnected = camera.glassesWifiConnected = false;
        camera.nothingPaired = true;
        // On its own this flag brings "No camera on these glasses", as an earlier test checks.
        // Here both passes must give the same words, so nothingPaired has to be looked at before
        // it in all of these functions.
        camera.glassesLackCamera = pickedLacksCamera;
        // A line that promises a capture, left in the shared status. cameraModeStatus must replace
        // it in both modes, although nothing has rewritten the stored text.
        camera.cameraStatus = "Camera: phone receiver will start before capture";
        EXPECT_EQ(captureButtonTitle(camera), "Pair glasses first");
        EXPECT_EQ(videoButtonLabel(camera), "Pair glasses first");
        EXPECT_EQ(photoStateLabel(camera), "offline");
        EXPECT_EQ(videoStateLabel(camera), "offline");
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::photo), "Pair glasses to capture");
        EXPECT_EQ(sdkStatusDetail(camera, CameraCaptureMode::video), "Pair glasses to record");
        EXPECT_EQ(photoPreviewBadge(camera), "JPEG \u00B7 no glasses");
        EXPECT_EQ(videoPreviewBadge(camera), "MP4 \u00B7 no glasses");
        EXPECT_EQ(photoCardSummary(camera), "No glasses paired: no photo preview");
        EXPECT_EQ(videoCardSummary(camera, std::nullopt), "No glasses paired: no video preview");
        for (const auto mode : {CameraCaptureMode::photo, CameraCaptureMode::video})
            EXPECT_EQ(cameraModeStatus(camera, mode), "Camera: no glasses paired");
    }
}

// A video uploaded before the glasses went, its record wait paused: once they are unpaired, the card asks for glasses
// to be paired, not connected, and says that its wait goes on once camera glasses are paired and connected, with the
// time it has left.
TEST(CameraDetails, AnUploadedVideosPausedWaitAfterAnUnpairAsksForAPair)
{
    const std::string paused = "wait for its upload record paused while camera glasses are away (once back they are "
                               "asked first whether they record on), 2:17 left";
    struct Case {
        const char* name;
        bool paired;
        std::string button;
        std::string summary;
        std::string line;
    };
    // While the glasses are merely away, the stored line and the stored wait are shown word for
    // word. After an unpair neither fits any longer, because "back" would mean glasses that are no
    // longer paired, so both are worded anew and the time left is put in again.
    const Case cases[] = {
        {"away", true, "Connect glasses first", "Cloud server \u00B7 3.8 s \u00B7 uploaded \u00B7 " + paused,
         "Camera: video uploaded; the app looks for its upload record again once camera glasses are back (2:17 left)"},
        {"unpaired", false, "Pair glasses first",
         "Cloud server \u00B7 3.8 s \u00B7 uploaded \u00B7 wait for its upload record paused until camera glasses "
         "are paired and connected, 2:17 left",
         "Camera: video uploaded; the app looks for its upload record again once camera glasses are paired and "
         "connected (2:17 left)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.glassesConnected = camera.glassesWifiConnected = false;
        camera.nothingPaired = !c.paired;
        auto details = video("Cloud server", "uploaded");
        details.durationMs = 3800;
        camera.videoPreviewDetails = details;
        camera.videoRecordWait = paused;
        // The same time as in the texts, 2 x 60 + 17 = 137 seconds. The unpaired row needs it as a
        // number, since its new wording cannot reuse the old sentence.
        camera.videoRecordSecondsLeft = 137;
        camera.cameraStatus = "Camera: video uploaded; the app looks for its upload record again once camera glasses "
                              "are back (2:17 left)";
        camera.cameraVideoStatus = camera.cameraStatus;
        EXPECT_EQ(videoButtonLabel(camera), c.button);
        // In both rows "uploaded" wins over "offline": what became of the video is of more use
        // than the state of the connection, which the button's title already tells.
        EXPECT_EQ(videoStateLabel(camera), "uploaded");
        EXPECT_EQ(videoCardSummary(camera, std::nullopt), c.summary);
        EXPECT_EQ(cameraModeStatus(camera, CameraCaptureMode::video), c.line);
    }
}

// After an unpair the card tells the time the paused wait has left from the view model's seconds, never from the
// words of the wait: words without a time, or whose last words merely end in " left", give no time.
TEST(CameraDetails, APausedWaitsTimeLeftIsTheViewModelsSecondsNotItsWords)
{
    const std::string line = "Camera: video uploaded; the app looks for its upload record again once camera glasses "
                             "are paired and connected";
    const std::string summary = "Cloud server \u00B7 uploaded \u00B7 wait for its upload record paused until camera "
                                "glasses are paired and connected";
    struct Case {
        const char* name;
        std::string wait;
        std::optional<std::int64_t> seconds;
        std::string lineTail;
        std::string summaryTail;
    };
    // In the first row words and number disagree on purpose: the text says 2:17, the value 65
    // gives 1:05, and the value must win. 3725 seconds are 62 minutes and 5 seconds, shown as
    // 62:05, as minutes are not split into hours. Without a value both tails are empty, and the
    // brackets and the comma go with the time.
    const Case cases[] = {
        {"the value, not the words", "wait for its upload record paused, 2:17 left", 65, " (1:05 left)", ", 1:05 left"},
        {"an hour and more", "wait for its upload record paused", 3725, " (62:05 left)", ", 62:05 left"},
        {"no time in the words", "wait for its upload record paused", std::nullopt, "", ""},
        {"other words ending in left", "wait for its upload record paused, nothing left", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.glassesConnected = camera.glassesWifiConnected = false;
        camera.nothingPaired = true;
        camera.videoPreviewDetails = video("Cloud server", "uploaded");
        // The wait has to be set even where no time is known: its presence says that a record is
        // still awaited, and its words are not shown after an unpair.
        camera.videoRecordWait = c.wait;
        camera.videoRecordSecondsLeft = c.seconds;
        EXPECT_EQ(cameraModeStatus(camera, CameraCaptureMode::video), line + c.lineTail);
        EXPECT_EQ(videoCardSummary(camera, std::nullopt), summary + c.summaryTail);
    }
}

// The phone's photo receiver, while it runs, refuses every upload it handed no credential for: an address that reaches
// it is refused as the recording's check would refuse it, on Wi-Fi or off it; a stopped receiver, or another port, is
// no such address.
TEST(CameraDetails, AnAddressOfTheRunningPhotoReceiverIsNoMediaServer)
{
    const std::string refusal = "http://localhost:8787/ is this app's own photo receiver, not a media server. Enter "
                                "the media server's upload URL.";
    struct Case {
        const char* name;
        const char* address;
        // The receiver's address while it runs; nullopt means that it is stopped, and then nothing
        // is refused on its account.
        std::optional<std::string> receiver;
        bool wifi;
        std::optional<std::string> problem;
    };
    // The names differ, localhost against the numeric loopback address, and must still be taken
    // for the same machine; the port then decides. 8787 on both sides is refused, 8790 against
    // 8787 is not. The row off Wi-Fi gives the same refusal, so this check must not hang on the
    // connection.
    const Case cases[] = {
        {"the receiver's port on a loopback name", "http://localhost:8787/upload", "http://127.0.0.1:8787/upload", true,
         refusal},
        {"off Wi-Fi", "http://localhost:8787/upload", "http://127.0.0.1:8787/upload", false, refusal},
        {"the receiver stopped", "http://localhost:8787/upload", std::nullopt, true, std::nullopt},
        {"another port", "http://localhost:8790/upload", "http://127.0.0.1:8787/upload", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online();
        camera.glassesWifiConnected = c.wifi;
        camera.webhookUrl = c.address;
        camera.runningPhotoReceiverUrl = c.receiver;
        camera.cameraStatus = "Camera: phone receiver ready";
        EXPECT_EQ(uploadAddressProblem(camera), c.problem);
        const auto line = cameraModeStatus(camera, CameraCaptureMode::video);
        // uploadAddressProblem gives the bare sentence, and the status line adds the "Camera: "
        // prefix. Its tone must be "failed" with the glasses connected, although these words
        // differ from the usual requests for an address.
        if (c.problem) {
            EXPECT_EQ(line, "Camera: " + *c.problem);
            EXPECT_EQ(cameraStatusTone(camera, line), "failed");
        } else {
            EXPECT_EQ(line, "Camera: ready to upload to the media server");
        }
    }
}

// The video line, once the photo line has spoken since: a failure of the server's root (its check before the start,
// the wait for the upload record) holds while that root is typed, and gives way to another; the glasses' own failure
// of a recording is the video's, whatever is typed since.
TEST(CameraDetails, AVideosFailureAtTheServerHoldsOnlyWhileItsRootIsTyped)
{
    const std::string checkFailure = "This app could not GET http://127.0.0.1:8799/. Check that the media server is "
                                     "running and that this device can reach that host on the local network.";
    const std::string recordTimeOut =
        "Timed out waiting for local server upload. The glasses reported the video uploaded to "
        "http://127.0.0.1:8799/upload, but GET http://127.0.0.1:8799/uploads/video-7.json gave no upload record in 3 "
        "minutes.";
    const std::string ready = "Camera: ready to upload to the media server";
    // requestId is empty when the check before the start failed, because no recording came about.
    // uploadUrl, set below, is where the video was meant to go; typed is what the address field
    // holds now.
    struct Case {
        const char* name;
        std::string requestId;
        std::string error;
        const char* typed;
        std::string shown;
    };
    // Scheme, host and port are compared, not the path: /upload2 on port 8799 still shows the
    // failure, port 8790 does not. Spaces around the typed address are ignored. The last two kinds
    // share the request ID "video-7", so it is the error itself that separates a server's silence,
    // which another address makes irrelevant, from "upload_failed", which the glasses reported and
    // which stays.
    const Case cases[] = {
        {"check failed, another server typed", "", checkFailure, "http://127.0.0.1:8790/upload", ready},
        {"check failed, another path on its server", "", checkFailure, "http://127.0.0.1:8799/upload2",
         "Camera: video failed (" + checkFailure + ")"},
        {"record timed out, another server typed", "video-7", recordTimeOut, "http://127.0.0.1:8790/upload", ready},
        {"record timed out, its server typed again", "video-7", recordTimeOut, " http://127.0.0.1:8799/upload ",
         "Camera: video failed (" + recordTimeOut + ")"},
        {"the glasses failed the upload", "video-7", "upload_failed", "http://127.0.0.1:8790/upload",
         "Camera: video failed (upload_failed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraViewState camera = online(PhotoDestination::macBookServer);
        camera.webhookUrl = c.typed;
        camera.cameraStatus = ready;
        // Shared and photo lines both say "ready", so the failure cannot come from them. It has to
        // be found in the video's own details.
        camera.cameraPhotoStatus = ready;
        auto details = video("Cloud server", "error");
        details.requestId = c.requestId;
        details.uploadUrl = "http://127.0.0.1:8799/upload";
        details.error = c.error;
        camera.videoPreviewDetails = details;
        EXPECT_EQ(cameraModeStatus(camera, CameraCaptureMode::video), c.shown);
    }
}

TEST(CameraDetails, VideoRowsAndSummaries)
{
    EXPECT_EQ(videoDetailsRows(std::nullopt),
              (std::vector<PhotoDetailsRow>{{"Status", "No video metadata received yet"}}));
    EXPECT_EQ(videoDetailsSummary(std::nullopt), "Waiting for first video preview");
    // An empty source is kept as an empty first part, so the text starts with the separator. The
    // video summary does not skip blanks.
    EXPECT_EQ(videoDetailsSummary(video("", "recording")), " \u00B7 recording");

    VideoPreviewDetails done = video("Cloud server", "preview");
    // 12345 ms become "12.3 s" and 3500000 / 1048576 = 3.34 becomes "3.3 MB". The summary puts the
    // size before the duration and the rows do the reverse, so the two orders have to be kept
    // apart.
    done.durationMs = 12345;
    done.byteCount = 3500000;
    done.status = "stopped";
    EXPECT_EQ(videoDetailsSummary(done), "Cloud server \u00B7 3.3 MB \u00B7 12.3 s \u00B7 preview ready");
    EXPECT_EQ(videoDetailsRows(done), (std::vector<PhotoDetailsRow>{{"Source", "Cloud server"},
                                                                    {"State", "preview"},
                                                                    {"SDK status", "stopped"},
                                                                    {"Duration", "12.3 s"},
                                                                    {"Size", "3.3 MB"}}));

    // Starts from the finished video, so duration and size are still set and must vanish from the
    // summary once the state is "error". The error has its row at the end, after everything that
    // is known about the video.
    VideoPreviewDetails failed = done;
    failed.state = "error";
    EXPECT_EQ(videoDetailsSummary(failed), "Error \u00B7 Video failed");
    failed.error = "Timed out waiting for local server upload";
    EXPECT_EQ(videoDetailsSummary(failed), "Error \u00B7 Timed out waiting for local server upload");
    EXPECT_EQ(videoDetailsRows(failed).back(), (PhotoDetailsRow{"Error", "Timed out waiting for local server upload"}));
}

// While the glasses record, the card shows the recording's time so far in place of the last reported duration;
// once it has ended, what the glasses reported.
TEST(CameraDetails, ARunningRecordingShowsItsTimeSoFar)
{
    CameraViewState camera = online();
    VideoPreviewDetails details = video("Cloud server", "recording");
    details.durationMs = 12000;
    camera.videoPreviewDetails = details;
    camera.videoRecording = true;
    struct Case {
        std::optional<std::int64_t> elapsedMs;
        std::optional<std::string> time;
    };
    // Milliseconds are cut, not rounded: 999 gives 0:00, and 75999 gives 75 seconds, 1:15. An hour
    // is 60:00. Zero is a real time and is shown, while nullopt means that no time is known and
    // leaves the bare word "recording".
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0, "0:00"}, {999, "0:00"}, {12000, "0:12"}, {75999, "1:15"}, {3600000, "60:00"},
    };
    for (const Case& c : cases) {
        camera.videoRecordingElapsedMs = c.elapsedMs;
        EXPECT_EQ(videoRecordingTimeLabel(camera), c.time);
        EXPECT_EQ(videoFooterState(camera), c.time ? "recording \u00B7 " + *c.time : std::string("recording"));
    }
    // The running time takes the place of the 12000 ms in the details and has its own format, 1:15
    // and not "76.0 s". The row keeps its name, "Duration".
    EXPECT_EQ(videoDetailsSummary(details, false, 75999), "Cloud server \u00B7 1:15 \u00B7 recording");
    EXPECT_EQ(videoDetailsRows(details, false, 75999)[2], (PhotoDetailsRow{"Duration", "1:15"}));
    // Without a running time the glasses' own figure stays.
    EXPECT_EQ(videoDetailsSummary(details), "Cloud server \u00B7 12.0 s \u00B7 recording");

    // Ended: the time that ran on is no longer shown.
    camera.videoRecording = false;
    // A left-over time is put in on purpose. The recording flag decides whether it counts, so the
    // label is empty, and the footer shows the state from the details without a time.
    camera.videoRecordingElapsedMs = 80000;
    EXPECT_EQ(videoRecordingTimeLabel(camera), std::nullopt);
    EXPECT_EQ(videoFooterState(camera), "recording");
    camera.videoPreviewDetails = video("Cloud server", "uploading");
    EXPECT_EQ(videoFooterState(camera), "uploading");
}

// The glasses' own end of a recording is said under the button once the card no longer shows it recording.
TEST(CameraDetails, TheGlassesEndOfARecordingShowsOnceItNoLongerRecords)
{
    CameraViewState camera = online();
    EXPECT_EQ(videoEndedLine(camera), std::nullopt);
    camera.videoEndNote = "The glasses ended the recording at its 1-minute limit.";
    // The note is passed on unchanged. While a recording runs it is held back, although it is
    // still set, so a new recording is not labelled with the end of the last one.
    EXPECT_EQ(videoEndedLine(camera), camera.videoEndNote);
    camera.videoRecording = true;
    EXPECT_EQ(videoEndedLine(camera), std::nullopt);
}

TEST(CameraFormatters, BytesDurationsDimensionsAndTimes)
{
    // Kilobytes are rounded up, with 1 KB as the least, also for zero and negative counts: 1025
    // gives 2 KB. Megabytes start at exactly 1048576 bytes and have one decimal, so one byte less
    // still reads 1024 KB.
    for (const auto& [bytes, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "1 KB"},
                                                                                       {-7, "1 KB"},
                                                                                       {1023, "1 KB"},
                                                                                       {1024, "1 KB"},
                                                                                       {1025, "2 KB"},
                                                                                       {1048575, "1024 KB"},
                                                                                       {1048576, "1.0 MB"},
                                                                                       {1572864, "1.5 MB"}})
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
    // The unit changes at 1000 ms. A negative duration falls below that and is printed as it is,
    // not clamped.
    for (const auto& [ms, text] : std::vector<std::pair<std::int64_t, std::string>>{
             {999, "999 ms"}, {1000, "1.0 s"}, {2500, "2.5 s"}, {-5, "-5 ms"}})
        EXPECT_EQ(formatDurationMs(ms), text) << ms;
    EXPECT_EQ(dimensionsLabel(4032, 3024), "4032 x 3024");
    EXPECT_EQ(dimensionsLabel(0, -1), "0 x -1");
    // Both sides are needed. A zero or a negative number still makes a label above, so the
    // function checks for presence and not for sense.
    EXPECT_FALSE(dimensionsLabel(4032, std::nullopt));
    EXPECT_FALSE(dimensionsLabel(std::nullopt, 3024));

    const char* zone = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be good once setenv has
    // changed the variable. After that, zone itself serves just to tell whether TZ was set at all.
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again, so that the change reaches the conversion to local time.
    tzset();
    // 1700000000 seconds are 80000 seconds into a UTC day: 22 hours are 79200, and the 800 left
    // are 13 minutes 20 seconds. The last 123 milliseconds are dropped.
    EXPECT_EQ(timeLabel(1700000000123), "22:13:20");
    // An unset variable is removed again and not set to an empty string, since the two can mean
    // different zones. The second tzset then lets later tests in this process see the old zone.
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CameraFormatters, ExposureLabelGroupsByLocale)
{
    // The locale takes over the facet and deletes it with its last copy, so there is no delete
    // here. It is passed as an argument, and the global locale stays as it was.
    const std::locale english(std::locale::classic(), new EnglishGrouping);
    // The fraction is a second divided by the exposure, rounded to the nearest whole number:
    // 1000000000 / 1500000 = 666.7 gives 1/667s, and 7833333 ns give 127.7, so 1/128s. Rounding
    // down would print 666 and 127.
    for (const auto& [ns, text] :
         std::vector<std::pair<std::int64_t, std::string>>{{1000000, "1,000,000 ns \u00B7 1/1000s"},
                                                           {1500000, "1,500,000 ns \u00B7 1/667s"},
                                                           {7833333, "7,833,333 ns \u00B7 1/128s"},
                                                           {8333333, "8,333,333 ns \u00B7 1/120s"},
                                                           {33333333, "33,333,333 ns \u00B7 1/30s"}})
        EXPECT_EQ(exposureLabel(ns, english), text);
    // The classic locale groups no digits, so the same exposure is printed without commas. The
    // fraction does not change.
    EXPECT_EQ(exposureLabel(8333333, std::locale::classic()), "8333333 ns \u00B7 1/120s");
}

TEST(CameraFormatters, PlaybackSecondsAndSteps)
{
    // Seconds are cut, so 59.99 stays at 0:59 and does not jump ahead to a minute that has not
    // been reached. Negative times read 0:00, and minutes run past 60.
    for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0, "0:00"}, {59.99, "0:59"}, {60, "1:00"}, {3725.4, "62:05"}, {-3, "0:00"}})
        EXPECT_EQ(formatPlaybackSeconds(seconds), text) << seconds;
    // Not-a-number, infinity, zero and negative times all come back as a plain 0.0, so code that
    // computes with the result need not check again. A NaN that slipped through would fail here,
    // since it equals nothing, not even itself.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 0.0, -1.0})
        EXPECT_EQ(sanitizedPlaybackSeconds(bad), 0.0);
    EXPECT_EQ(sanitizedPlaybackSeconds(12.5), 12.5);

    // 1250000 / 500000 = 2.5 steps, and a half goes away from zero: 3 steps, 1500000. One less is
    // 2.499998 steps and gives 2. The negative case mirrors it, -2.5 steps becoming -3 and so
    // -150. Rounding halves to the even step would give 1000000, 100 and -100 instead, and 100 for
    // the last check.
    EXPECT_EQ(snappedToStep(1250000, 500000), 1500000);
    EXPECT_EQ(snappedToStep(1249999, 500000), 1000000);
    EXPECT_EQ(snappedToStep(125, 50), 150);
    EXPECT_EQ(snappedToStep(-125, 50), -150);
    EXPECT_EQ(snappedToStep(100.5, 1), 101);
}

} // namespace
} // namespace vorlen::example

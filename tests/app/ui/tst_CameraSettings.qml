import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 4000

    FakeModel { id: fake }
    CameraScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "CameraSettings"
        when: windowShown

        function init() {
            fake.reset()
            screen.captureMode = "photo"
            fake.layOut(screen)
            switchesSettle(screen)
        }
        // The moment after the last test's change of each switch has passed.
        function switchesSettle(it) {
            if (it.taps) {
                it.taps.settled = true
                it.taps.lastTap = it.taps.lastMadeAt = it.taps.changedAt = -1e15
            }
            for (var i = 0; i < it.children.length; ++i)
                switchesSettle(it.children[i])
        }
        function item(name, parent) { return findChild(parent || screen, name) }
        function shown(name, parent) {
            var found = item(name, parent)
            if (found === null)
                return false
            for (var it = found; it && it !== screen; it = it.parent)
                if (!it.visible)
                    return false
            return true
        }
        function calls() { return fake.calls.map(function (c) { return c.name + ":" + c.argument }) }
        function chip(row, label) { return item("optionChip_" + label, item(row)) }

        function test_uploadCardBranches_data() {
            return [
                { tag: "photo to the phone", mode: "photo", state: {}, title: "PHOTO DESTINATION", test: false,
                  switches: true, address: false, receiver: true, explanation: "", options: true },
                { tag: "photo to the cloud", mode: "photo", state: { cloudServerEnabled: true,
                                                                     setupHintPhoto: "Cloud server setup: x" },
                  title: "PHOTO DESTINATION", test: true, switches: true, address: true, receiver: false,
                  explanation: "Cloud server receives photo uploads.", options: true, hint: "Cloud server setup: x" },
                // Kept from camera glasses: the address shows with what is kept, and nothing is tested or set up.
                { tag: "photo to the cloud, no camera", mode: "photo",
                  state: { cloudServerEnabled: true, cameraSettingsAvailable: false,
                           videoUploadCheck: "The upload address typed here is kept for camera glasses." },
                  title: "PHOTO DESTINATION", test: true, testCalls: [], switches: true, address: true,
                  receiver: false, explanation: "Cloud server receives photo uploads.", options: true,
                  check: "The upload address typed here is kept for camera glasses." },
                { tag: "photo on the glasses", mode: "photo", state: { glassesStorageEnabled: true },
                  title: "PHOTO DESTINATION", test: false, switches: true, address: false, receiver: false,
                  explanation: "Photos stay on the glasses. Capture unlocks when the gallery connection is ready.",
                  options: true },
                { tag: "video", mode: "video", state: {}, title: "UPLOAD TO", test: true, switches: false,
                  address: true, receiver: false, explanation: "Cloud server receives MP4 uploads.", options: false,
                  testCall: "testWebhook:video",
                  hint: "Cloud server setup: run python3 local-demo-cloud/server.py from the VorlenBluetoothSDK-Example root, then paste the printed Media upload URL here. It looks like http://<computer-ip>:8787/upload." }
            ]
        }
        function test_uploadCardBranches(data) {
            fake.reset(data.state)
            screen.captureMode = data.mode
            fake.layOut(screen)
            compare(item("uploadTitle").text, data.title)
            compare(shown("testWebhookButton"), data.test)
            compare(shown("cloudSwitchRow"), data.switches)
            compare(shown("glassesSwitchRow"), data.switches)
            compare(shown("uploadAddressRow"), data.address)
            compare(shown("phoneReceiverRow"), data.receiver)
            compare(shown("fixedMediaServerRow"), data.mode === "video")
            // What a recording checks first is said beside the address; photos make no such check.
            compare(shown("uploadCheckText"), data.mode === "video" || data.check !== undefined)
            if (data.check !== undefined)
                compare(item("uploadCheckText").text, data.check)
            compare(shown("destinationExplanation"), data.explanation !== "")
            if (data.explanation !== "")
                compare(item("destinationExplanation").text, data.explanation)
            compare(shown("setupHintPanel"), data.hint !== undefined)
            if (data.hint !== undefined)
                compare(item("setupHintText").text, data.hint)
            compare(shown("photoSizeRow"), data.options)
            compare(shown("exposureCard"), data.options)
            compare(shown("tuningCard"), data.options)
            verify(shown("fovCard"))
            if (data.test) {
                mouseClick(item("testWebhookButton"))
                // In video mode the address tested is the one typed, whatever the photos' destination.
                compare(calls(), data.testCalls !== undefined ? data.testCalls : [data.testCall || "testWebhook:null"])
            }
        }

        function test_switchesAskForTheDestination_data() {
            return [
                { tag: "cloud on", state: {}, row: "cloudSwitchRow", call: "setPhotoDestination:macBookServer" },
                { tag: "glasses on", state: {}, row: "glassesSwitchRow", call: "setPhotoDestination:glassesStorage" },
                { tag: "cloud off", state: { cloudServerEnabled: true }, row: "cloudSwitchRow",
                  call: "setPhotoDestination:thisPhone" },
                { tag: "glasses on from cloud", state: { cloudServerEnabled: true }, row: "glassesSwitchRow",
                  call: "setPhotoDestination:glassesStorage" },
                { tag: "cloud on from glasses", state: { glassesStorageEnabled: true }, row: "cloudSwitchRow",
                  call: "setPhotoDestination:macBookServer" },
                { tag: "glasses off", state: { glassesStorageEnabled: true }, row: "glassesSwitchRow",
                  call: "setPhotoDestination:thisPhone" }
            ]
        }
        function test_switchesAskForTheDestination(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            mouseClick(item("switch", item(data.row)))
            compare(calls(), [data.call])
        }

        // Glasses without a camera make no capture, so the row promises no receiver for one, nor does it with none
        // paired; a receiver that runs (started by a test of the address) is still said to be ready.
        function test_phoneReceiverRow_data() {
            return [
                { tag: "not running", state: {}, text: "Phone receiver starts on capture", green: false },
                { tag: "running", state: { phonePhotoServerRunning: true }, text: "Phone receiver ready", green: true },
                { tag: "glasses without a camera", state: { cameraSettingsAvailable: false },
                  text: "No camera on these glasses: no phone receiver", green: false },
                { tag: "running beside glasses without a camera",
                  state: { cameraSettingsAvailable: false, phonePhotoServerRunning: true },
                  text: "Phone receiver ready", green: true },
                { tag: "nothing paired, camera glasses picked", state: { nothingPaired: true },
                  text: "No glasses paired: no phone receiver", green: false },
                { tag: "nothing paired, glasses without a camera picked",
                  state: { nothingPaired: true, cameraSettingsAvailable: false },
                  text: "No glasses paired: no phone receiver", green: false }
            ]
        }
        function test_phoneReceiverRow(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(shown("phoneReceiverRow"))
            compare(item("receiverText").text, data.text)
            compare(item("receiverDot").color.toString() === "#34c759", data.green)
        }

        // Glasses without a camera take none of the tab's settings: the card says why before any tap, every control
        // shows off, and no tap on one asks for anything, in photo or video mode.
        function test_settingsOfGlassesWithoutACamera_data() {
            return [
                { tag: "photo", mode: "photo", manual: false, cloud: false },
                { tag: "photo with manual exposure", mode: "photo", manual: true, cloud: false },
                { tag: "photo to the cloud", mode: "photo", manual: false, cloud: true },
                { tag: "video", mode: "video", manual: false, cloud: false }
            ]
        }
        function test_settingsOfGlassesWithoutACamera(data) {
            fake.reset({ photoExposureManual: data.manual, cloudServerEnabled: data.cloud })
            screen.captureMode = data.mode
            fake.layOut(screen)
            verify(!shown("cameraSettingsExplanation"))
            verify(item("applyButton").enabled)
            compare(item("applyButton").color, Theme.hex(0x34C759, 0.16))
            compare(item("sliderFill", item("fovSliderRow")).color, Theme.greenAccent)
            if (data.mode === "video" || data.cloud)
                compare(item("testWebhookButton").color, Theme.greenAccent)
            fake.reset({ cameraSettingsAvailable: false, photoExposureManual: data.manual,
                         cloudServerEnabled: data.cloud })
            screen.captureMode = data.mode
            fake.layOut(screen)
            verify(shown("cameraSettingsExplanation"))
            compare(item("cameraSettingsExplanation").text,
                    "These glasses have no camera: the camera settings need Vorlen Live glasses.")
            verify(!item("applyButton").enabled)
            compare(item("applyTitle").text, "Apply")
            compare(item("applyTitle").color, Theme.muted)
            // Pale as the other settings are: no green on Apply, the slider or the crop chips.
            compare(item("applyButton").color, Theme.white(0.32))
            compare(item("slider", item("fovSliderRow")).opacity, 0.5)
            compare(item("sliderFill", item("fovSliderRow")).color, Theme.muted)
            var crops = fake.cameraState.roiChips
            for (var c = 0; c < crops.length; ++c)
                verify(chip("cropRow", crops[c].label).disabled, crops[c].label)
            var taps = [item("applyButton"), chip("cropRow", "Bottom"), item("nudge_plus", item("fovSliderRow")),
                        item("nudge_minus", item("fovSliderRow")), item("presetButton", item("fovRangeRow")),
                        item("slider", item("fovSliderRow"))]
            // The webhook test asks about an address these glasses send nothing to.
            compare(shown("testWebhookButton"), data.mode === "video" || data.cloud)
            if (shown("testWebhookButton")) {
                compare(item("testWebhookButton").color, Theme.muted)
                taps.push(item("testWebhookButton"))
            }
            if (data.mode === "photo") {
                var rows = ["photoSizeRow", "photoCompressionRow", "aeDivisorRow", "isoCapRow", "ispDigitalGainRow",
                            "ispAnalogGainRow", "boolTuning_zsl", "boolTuning_mfnr", "boolTuning_noise reduction",
                            "boolTuning_edge enhancement"]
                for (var r = 0; r < rows.length; ++r) {
                    var label = rows[r] === "photoSizeRow" ? "max" : rows[r] === "photoCompressionRow" ? "low" : "Unset"
                    var found = chip(rows[r], label)
                    verify(found !== null, rows[r])
                    verify(found.disabled, rows[r])
                    taps.push(found)
                }
                taps.push(item("switch", item("cloudSwitchRow")), item("switch", item("glassesSwitchRow")),
                          item("manualExposureSwitch"), item("scanModeSwitch"))
                compare(item("manualExposureSwitch").opacity, 0.5)
                compare(item("scanModeSwitch").opacity, 0.5)
                if (data.manual)
                    taps.push(item("nudge_plus", item("exposureSliderRow")), item("nudge_minus", item("isoSliderRow")),
                              item("presetButton", item("exposureRangeRow")), item("presetButton", item("isoRangeRow")),
                              item("slider", item("exposureSliderRow")))
            }
            for (var i = 0; i < taps.length; ++i) {
                verify(taps[i] !== null, "control " + i)
                mouseClick(taps[i])
            }
            compare(calls(), [])
        }

        function test_addressEditsAreWrittenAtOnce() {
            fake.reset({ cloudServerEnabled: true, webhookUrl: "" })
            fake.layOut(screen)
            var field = item("webhookUrlField")
            field.forceActiveFocus()
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            compare(calls(), ["setWebhookUrl:a"])
            verify(!field.activeFocus)
        }

        function test_chipsCallTheirSetterOnEveryTap() {
            mouseClick(chip("photoSizeRow", "max"))
            mouseClick(chip("photoSizeRow", "max"))
            mouseClick(chip("photoCompressionRow", "low"))
            mouseClick(chip("ispDigitalGainRow", "0"))
            mouseClick(chip("ispAnalogGainRow", "Unset"))
            mouseClick(item("optionChip_On", item("boolTuning_zsl")))
            mouseClick(item("optionChip_On", item("boolTuning_zsl")))
            compare(calls(), ["setPhotoSize:max", "setPhotoSize:max", "setPhotoCompression:low",
                              "setPhotoIspDigitalGain:0", "setPhotoIspAnalogGain:null", "setPhotoZsl:true",
                              "setPhotoZsl:true"])
            verify(chip("photoSizeRow", "max").highlight)
            verify(!chip("photoSizeRow", "low").highlight)
        }

        function test_manualExposureLocksDivisorAndCapRows() {
            fake.reset({ photoExposureManual: true, tuningValueLine: "AE divisor / ISO cap disabled in manual mode" })
            fake.layOut(screen)
            compare(item("tileValue", item("tuningCard")).text, "AE divisor / ISO cap disabled in manual mode")
            var locked = ["Unset", "\u00F72", "\u00F73", "\u00F75"]
            for (var i = 0; i < locked.length; ++i) {
                verify(chip("aeDivisorRow", locked[i]).disabled)
                mouseClick(chip("aeDivisorRow", locked[i]))
            }
            mouseClick(chip("isoCapRow", "800"))
            verify(chip("isoCapRow", "800").disabled)
            compare(fake.calls.length, 0)
            mouseClick(chip("ispDigitalGainRow", "2"))
            compare(calls(), ["setPhotoIspDigitalGain:2"])
        }

        function test_exposureCard() {
            var card = item("exposureCard")
            compare(item("tileValue", card).text, "Auto metered by glasses")
            verify(!shown("exposureSliderRow") && !shown("isoSliderRow") && !shown("exposureRangeRow"))
            fake.reset({ photoExposureManual: true, exposureValueText: "8,333,333 ns \u00B7 1/120s",
                         isoValueText: "ISO 200", exposureMinusDisabled: true })
            fake.layOut(screen)
            verify(shown("exposureSliderRow") && shown("isoSliderRow"))
            compare(item("tileValue", item("isoHeader")).text, "ISO 200")
            var exposureRow = item("exposureSliderRow")
            var isoRow = item("isoSliderRow")
            compare(item("nudge_minus", exposureRow).opacity, 0.4)
            mouseClick(item("nudge_minus", exposureRow))
            mouseClick(item("nudge_plus", exposureRow))
            mouseClick(item("nudge_minus", isoRow))
            mouseClick(item("presetButton", item("exposureRangeRow")))
            mouseClick(item("presetButton", item("isoRangeRow")))
            compare(calls(), ["setPhotoExposureTimeNs:8833333", "setPhotoIso:150", "setPhotoExposureTimeNs:8333333",
                              "setPhotoIso:200"])
        }

        function test_slidersSnapHalvesAwayFromZero() {
            fake.reset({ photoExposureManual: true })
            fake.layOut(screen)
            var exposure = item("slider", item("exposureSliderRow"))
            var iso = item("slider", item("isoSliderRow"))
            var fov = item("slider", item("fovSliderRow"))
            exposure.moved(1250000)
            exposure.moved(1249999)
            iso.moved(125)
            iso.moved(124.9)
            fov.moved(100.5)
            compare(calls(), ["setPhotoExposureTimeNs:1500000", "setPhotoExposureTimeNs:1000000", "setPhotoIso:150",
                              "setPhotoIso:100", "setCameraFov:101"])
        }

        function test_fovFullSensorDimsTheCropChips() {
            fake.reset({ cameraFov: 118, fovFullSensor: true, fovValueLine: "118\u00B0 \u00B7 full sensor",
                         fovPlusDisabled: true })
            fake.layOut(screen)
            var card = item("fovCard")
            compare(item("tileValue", card).text, "118\u00B0 \u00B7 full sensor")
            compare(chip("cropRow", "Top").opacity, 0.45)
            verify(chip("cropRow", "Center").highlight)
            mouseClick(chip("cropRow", "Top"))
            mouseClick(item("nudge_plus", item("fovSliderRow")))
            compare(fake.calls.length, 0)
            mouseClick(item("nudge_minus", item("fovSliderRow")))
            compare(calls(), ["setCameraFov:117"])
        }

        function test_fovApplyingLocksEveryControl() {
            var card = item("fovCard")
            mouseClick(chip("cropRow", "Bottom"))
            mouseClick(item("applyButton", card))
            compare(calls(), ["setCameraRoiPosition:1", "applyCameraSettings:null"])
            fake.reset({ cameraSettingsApplying: true })
            fake.layOut(screen)
            compare(item("applyTitle", card).text, "Applying...")
            mouseClick(item("applyButton", card))
            mouseClick(chip("cropRow", "Bottom"))
            mouseClick(item("nudge_plus", item("fovSliderRow")))
            mouseClick(item("nudge_minus", item("fovSliderRow")))
            mouseClick(item("presetButton", item("fovRangeRow")))
            mouseClick(item("slider", item("fovSliderRow")))
            compare(fake.calls.length, 0)
            compare(item("cameraSettingsStatus", card).text, "Camera settings: default")
        }

        // Camera glasses saved but not connected: Apply is off and the card says why; the values can still be chosen,
        // and wait for the glasses.
        function test_fovApplyWaitsForTheGlassesToConnect() {
            var card = item("fovCard")
            verify(!shown("fovApplyBlocked"))
            fake.reset({ fovApplyBlocked: "Connect glasses first to apply camera settings." })
            fake.layOut(screen)
            verify(shown("fovApplyBlocked"))
            compare(item("fovApplyBlocked", card).text, "Connect glasses first to apply camera settings.")
            verify(!shown("fovUnavailable"))
            verify(!item("applyButton", card).enabled)
            compare(item("applyTitle", card).color, Theme.muted)
            compare(item("applyButton", card).color, Theme.white(0.32))
            mouseClick(item("applyButton", card))
            compare(fake.calls.length, 0)
            compare(item("sliderFill", item("fovSliderRow")).color, Theme.greenAccent)
            mouseClick(chip("cropRow", "Bottom"))
            mouseClick(item("nudge_plus", item("fovSliderRow")))
            compare(calls(), ["setCameraRoiPosition:1", "setCameraFov:103"])
        }

        // A camera switch moves as soon as it is clicked: the second click of a double click was meant for the switch
        // as it was and asks nothing. Once the moment has passed a click is the switch's as shown.
        function test_aSecondClickAfterTheSwitchMovedAsksNothing_data() {
            return [{ tag: "scan mode", name: "scanModeSwitch", key: "scanMode", action: "setScanMode" },
                    { tag: "manual exposure", name: "manualExposureSwitch", key: "photoExposureManual",
                      action: "setPhotoExposureManual" }]
        }
        function test_aSecondClickAfterTheSwitchMovedAsksNothing(data) {
            var target = item(data.name)
            mouseClick(target)
            fake.cameraState[data.key] = true
            mouseClick(target)
            var asked = function () {
                return calls().filter(function (call) { return call.startsWith(data.action + ":") })
            }
            compare(asked(), [data.action + ":true"])
            // The moment has passed.
            switchesSettle(screen)
            mouseClick(target)
            compare(asked(), [data.action + ":true", data.action + ":false"])
        }

        function test_scanModeCard() {
            var card = item("scanModeCard")
            compare(item("tileValue", card).text, "Standard photo capture")
            verify(!shown("scanModeDescription"))
            mouseClick(item("scanModeSwitch"))
            compare(calls(), ["setScanMode:true"])
            fake.cameraState.scanMode = true
            compare(item("tileValue", card).text, "Barcode capture preset")
            verify(shown("scanModeDescription"))
            verify(!shown("scanModeUnavailable"))
        }

        // Glasses without a camera: the scan card is off as its neighbours are, says why in their words, and a tap
        // asks for nothing.
        function test_scanModeCardOfGlassesWithoutACamera_data() {
            return [ { tag: "standard", scanMode: false }, { tag: "scan mode left on", scanMode: true } ]
        }
        function test_scanModeCardOfGlassesWithoutACamera(data) {
            fake.reset({ cameraSettingsAvailable: false, scanMode: data.scanMode })
            fake.layOut(screen)
            var card = item("scanModeCard")
            verify(!card.enabled)
            verify(!item("exposureCard").enabled)
            compare(item("tileValue", card).color, Theme.muted)
            verify(shown("scanModeUnavailable"))
            compare(item("scanModeUnavailable").text, item("cameraSettingsExplanation").text)
            verify(!shown("scanModeDescription"))
            mouseClick(item("scanModeSwitch"))
            compare(calls(), [])
        }
    }
}

#pragma once

// Umbrella header of the kit: a host includes this one file, as <vorlen/VorlenBluetoothSDK.hpp>. It is kept light: it
// brings no Asio and only nlohmann's forward declarations. A host that calls the facade's asynchronous operations
// also includes <vorlen/sdk/VorlenBluetoothSDKAsync.hpp> (Asio, the kit's Runtime header and the operations' bodies);
// one that reads the JSON values the types hold includes <nlohmann/json.hpp>. The kit's internals (device manager,
// stores, drivers) have their own headers and are not part of it.
//
// Threading. The kit keeps all of its state on one loop, its main thread (Runtime::shared()).
// - Start the loop first: a RuntimeThread runs it on a thread of its own for as long as the object lives.
//   VorlenBluetoothSDK::create() throws RuntimeStopped while no loop runs, whichever thread calls it.
// - From any thread a host may call create(), setDelegate() and every synchronous operation of the facade (each
//   runs on the loop and waits for it), every asynchronous operation (it takes an Asio completion token: a
//   callback, use_future or use_awaitable, queues its work on the loop and throws nothing itself), and Runtime's
//   post() and runSync(). A call that has to wait for the loop throws RuntimeStopped when the loop is not running
//   or stops before it ran the call; an asynchronous one queued then waits for the loop, and never completes if the
//   loop ends first.
// - Everything else (the state getters such as glassesStatus(), DeviceStore, Bridge, DeviceManager) belongs to the
//   loop: call it there, through runSync() or post().
// - Delegate callbacks, scan callbacks and completion handlers run on the loop, unless a handler is bound to an
//   executor of its own. Do not block in them waiting for a thread that waits for the loop.
// - Shutting down: invalidate() the facade, drop the last shared pointer to it (that release destroys it on the
//   loop and waits until it is done), then destroy the RuntimeThread (it runs the work already queued, stops the
//   loop and joins the thread).

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/RuntimeCore.hpp"
#include "vorlen/platform/RuntimeThread.hpp"

#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/BluetoothStatus.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/DisplayTextRequest.hpp"
#include "vorlen/types/GlassesInputEvents.hpp"
#include "vorlen/types/GlassesStatus.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/ScanSession.hpp"
#include "vorlen/types/SdkImage.hpp"
#include "vorlen/types/StreamControllerProbe.hpp"
#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/StreamResolvedConfig.hpp"
#include "vorlen/types/StreamSessionState.hpp"
#include "vorlen/types/StreamState.hpp"
#include "vorlen/types/StreamStatus.hpp"
#include "vorlen/types/StreamStatusEvent.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/VorlenBluetoothSDKConfiguration.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"
#include "vorlen/types/WifiScanResult.hpp"
#include "vorlen/types/WifiStatus.hpp"

// The facade, when the kit is built with it (the build sets VORLEN_HAS_FACADE on the target a host links).
#ifdef VORLEN_HAS_FACADE
#include "vorlen/sdk/NativeNotificationSettings.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"
#endif

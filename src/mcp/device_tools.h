// The handlers of the flat device tools, each over the server's session
// manager: what a call of the tool does with its input record. Private to
// mcp; the bindings of tool_bindings.h register them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "mcp/device_records.h"

namespace tamso::mcp::protocol {
// Declared without its definition: the handlers below only take a pointer to it, so this header
// needs no protocol include. A source file that reads the request's members has to include the
// full type itself.
struct CallRequest;
}

namespace tamso::mcp {

// Passed by reference in this header, so the incomplete type is enough. Code that calls into the
// server needs its own include.
class Server;

// --- Session management ---
StartDeviceSessionOutput handleStartDeviceSession(Server& server, const base::Context& ctx,
                                                  const StartDeviceSessionInput& in);
// The session handlers take no CallRequest, so whatever one of them needs from the call has to
// come through its input record or the context. They return the output record itself and not a
// base::Result, so a failure that is to reach the client as data has to be written into that
// record.
StopDeviceSessionOutput handleStopDeviceSession(Server& server, const base::Context& ctx,
                                                const StopDeviceSessionInput& in);
ListDeviceSessionsOutput handleListDeviceSessions(Server& server, const base::Context& ctx,
                                                  const ListDeviceSessionsInput& in);
SwitchDeviceSessionOutput handleSwitchDeviceSession(Server& server, const base::Context& ctx,
                                                    const SwitchDeviceSessionInput& in);
GetSessionInfoOutput handleGetSessionInfo(Server& server, const base::Context& ctx,
                                          const GetSessionInfoInput& in);
GetSessionReportOutput handleGetSessionReport(Server& server, const base::Context& ctx,
                                              const GetSessionReportInput& in);

// --- Coordinates and gestures ---
struct resolveCoordsResult {
  // A coordinate of 0 is a valid screen position, so zeros here do not mean that nothing was
  // resolved. Failure is told by the base::Result around this record, which has to be checked
  // before X and Y are read.
  int64_t X = 0;
  int64_t Y = 0;
  // Starts at -1 rather than 0, so that a record nobody filled in cannot be taken for one that
  // names index 0.
  int64_t SessionIndex = -1;
};
// A target grounded on the current screen, or explicit x and y.
base::Result<resolveCoordsResult> resolveCoords(Server& server, const base::Context& ctx,
                                                const std::string& target, std::optional<int64_t> x,
                                                std::optional<int64_t> y, int64_t session_index);
// A target grounded on the screenshot kept under the screen token.
base::Result<resolveCoordsResult> resolveCoordsFromAnchor(Server& server, const base::Context& ctx,
                                                          const std::string& target,
                                                          const std::string& screen_token,
                                                          int64_t session_index);

// The request comes as a pointer here, while the server, context and input are references. The
// signature therefore allows a null request, and a definition that reads it has to settle that
// case first.
DeviceTapOutput handleDeviceTap(Server& server, const base::Context& ctx,
                                const protocol::CallRequest* req, const DeviceTapInput& in);
DeviceTapOutput handleDeviceDoubleTap(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest* req,
                                      const DeviceDoubleTapInput& in);
DeviceTapOutput handleDeviceLongPress(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest* req,
                                      const DeviceLongPressInput& in);
// Reads the call's raw arguments: clear_first is true unless the call names it.
DeviceTapOutput handleDeviceType(Server& server, const base::Context& ctx,
                                 const protocol::CallRequest* req, const DeviceTypeInput& in);
// Swipe shares DeviceTapOutput with tap, double tap, long press, type, pinch and clear text. A
// field added to or renamed in that record changes the answer of all seven tools, not of one.
DeviceTapOutput handleDeviceSwipe(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const DeviceSwipeInput& in);
DeviceTapOutput handleDevicePinch(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const DevicePinchInput& in);
DeviceTapOutput handleDeviceClearText(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest* req,
                                      const DeviceClearTextInput& in);
// Drag has an output record of its own, so a change to DeviceTapOutput does not reach it, and a
// field wanted in both answers has to be added twice.
DeviceDragOutput handleDeviceDrag(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const DeviceDragInput& in);

// --- Device control ---
DeviceWaitOutput handleDeviceWait(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const DeviceWaitInput& in);
// From here on each control tool has its own output record, so the answer of one can change
// without touching the others. Input and request are passed just as they are for the gestures.
DeviceBackOutput handleDeviceBack(Server& server, const base::Context& ctx,
                                  const protocol::CallRequest* req, const DeviceBackInput& in);
DeviceKeyOutput handleDeviceKey(Server& server, const base::Context& ctx,
                                const protocol::CallRequest* req, const DeviceKeyInput& in);
DeviceShakeOutput handleDeviceShake(Server& server, const base::Context& ctx,
                                    const protocol::CallRequest* req, const DeviceShakeInput& in);
DeviceGoHomeOutput handleDeviceGoHome(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest* req,
                                      const DeviceGoHomeInput& in);
DeviceKillAppOutput handleDeviceKillApp(Server& server, const base::Context& ctx,
                                        const protocol::CallRequest* req,
                                        const DeviceKillAppInput& in);
DeviceOpenAppOutput handleDeviceOpenApp(Server& server, const base::Context& ctx,
                                        const protocol::CallRequest* req,
                                        const DeviceOpenAppInput& in);

// A navigation result and whether it is flagged isError (a credential
// refusal), with the authorization page's "_meta" when one is pending.
struct DeviceNavigateAnswer {
  // The record the client gets as the result. The two flags beside it are not part of it, so
  // whoever registers the tool has to carry them over to the protocol answer.
  DeviceNavigateOutput output;
  // Kept apart from the output because it marks the protocol answer as an error, which a field
  // inside the record would not do.
  bool is_error = false;
  bool authorization_pending = false;
};
// Returns the wrapper and not a bare output record, unlike the other handlers here. A binding that
// passed on only the output member would lose both the error mark and the pending authorization.
DeviceNavigateAnswer handleDeviceNavigate(Server& server, const base::Context& ctx,
                                          const protocol::CallRequest* req,
                                          const DeviceNavigateInput& in);
DeviceSetLocationOutput handleDeviceSetLocation(Server& server, const base::Context& ctx,
                                                const protocol::CallRequest* req,
                                                const DeviceSetLocationInput& in);
DeviceDownloadFileOutput handleDeviceDownloadFile(Server& server, const base::Context& ctx,
                                                  const protocol::CallRequest* req,
                                                  const DeviceDownloadFileInput& in);

}  // namespace tamso::mcp

#!/usr/bin/env python3
"""scripts/check-device-starts on small trees of its own: which device starts
it finds, and which sources it lets pass."""
import unittest

from small_tree import check_repository, check_tree


def check(files):
    return check_tree("check-device-starts", files)


class CheckDeviceStarts(unittest.TestCase):
    def test_a_start_outside_the_one_module_fails(self):
        faults = [
            ("src/tui/x.cpp", "auto r = families.devices.StartDevice(ctx, &req);"),
            ("src/interactive/x.cpp", "auto r = services_.devices->StartDevice(ctx, &req);"),
            ("src/device/session_start.cpp", "answered.TrySend(d.StartDevice(c, &req));"),
            ("src/mcp/x.h", "auto start = &api::DevicesService::StartDevice;"),
            ("src/cmd/device/x.cpp", "d.StartDevice (\n  ctx, &req);"),
        ]
        for rel, code in faults:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 1, out)
                self.assertIn(rel + ":2:", out)

    def test_the_module_the_client_and_mere_mentions_pass(self):
        passes = [
            ("src/device/start_request.cpp", "devices.StartDevice(requestCtx, &req);"),
            ("src/api/devices.cpp", "Result<StartDeviceResponse> Client::StartDevice() {}"),
            ("src/api/devices_service.h", "virtual Result<R> StartDevice(const Context&) = 0;"),
            ("src/tui/x.cpp", "device::RequestDeviceStart(ctx, families.devices, req);"),
            ("src/tui/x.cpp", "api::StartDeviceRequest req; api::StartDeviceResponse r;"),
            ("src/tui/x.cpp", "// not families.devices.StartDevice(ctx, &req) itself"),
            ("src/tui/x.cpp", "/* StartDevice(ctx, &req) */ int x = 0;"),
            ("src/tui/x.cpp", 'const char* t = "StartDevice(ctx)";'),
            ("src/tui/x.cpp", 'const char* t = R"(d.StartDevice(ctx))";'),
        ]
        for rel, code in passes:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 0, out)

    def test_the_tree_itself_passes(self):
        rc, out = check_repository("check-device-starts")
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()

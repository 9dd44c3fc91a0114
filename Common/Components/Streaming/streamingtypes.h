// Enumerations and message numbers shared by the record and play controls.
#pragma once

#include <QtGlobal>

enum enRLCE : qint32 { rleNoEvents = 0, rleOnChange = 1, rleAlways = 2 };

enum eSStatus : qint32 {
    statusTerminated = 0,
    statusPleaseTerminate = 1,
    statusRunning = 2,
    StatusProblem = 3,
    statusInitialising = 4,
};

enum ePlayStatus : qint32 { eStopped = 0, ePlaying = 1 };

// Messages a control's window procedure handles.
namespace StreamingMessages {
constexpr qint32 MM_WOM_DONE = 957;
constexpr qint32 MM_WIM_DATA = 960;
constexpr qint32 WM_USER = 1024;
constexpr qint32 BlockReceived = WM_USER + 101;   // 1125
constexpr qint32 BlockPlayed = WM_USER + 102;     // 1126
constexpr qint32 LevelUpdate = WM_USER + 104;     // 1128
}  // namespace StreamingMessages

// The code a record control reports when blocks went missing.
constexpr qint32 kBlockLostError = -69;

// Identifiers of the library's types, kept for hosts that name the controls by them.
namespace GlidewaveTwoApt {
constexpr const char* LibraryId = "634C2B75-CF19-4371-9EE6-0CB251063790";
constexpr const char* GWavePlayClassId = "1C9D89B4-96BF-4555-ABCF-32B6A9884385";
constexpr const char* GWavePlayInterfaceId = "619275A0-566D-49B2-9802-A95A6A5F5882";
constexpr const char* GWavePlayEventsId = "12517F4A-82FC-4DC2-BC86-CD2407334E00";
constexpr const char* GWaveRecordClassId = "26705012-5654-4723-A78F-37FCFF2BB503";
constexpr const char* GWaveRecordInterfaceId = "E853E49A-289A-4A8E-A62C-C2A4D4C13A01";
constexpr const char* GWaveRecordEventsId = "BD7B46B5-F29D-4E2A-A240-745130E345B5";
constexpr const char* Class1Id = "421716A9-48DA-49E9-BE24-9BD6FC81BB0A";
constexpr const char* Class1InterfaceId = "FF4A7DD5-734A-4B0A-B0C0-86BDEF75B2F7";
constexpr const char* enRLCEId = "41B041D2-6AD7-4BE4-AF45-710EAAD9E825";
constexpr const char* eSStatusId = "0F504C03-60C5-498E-93B4-D04B921575C0";
constexpr const char* ePlayStatusId = "C53257A6-24EF-4ACE-8C04-D7AC46DBD6FC";
}  // namespace GlidewaveTwoApt

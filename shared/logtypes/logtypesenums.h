// Enumerations shared by the log types, the audio file interfaces and the log directory.
#pragma once

#include <QtGlobal>

// How an audio file is opened.
enum enFileMode : qint32 {
    fmRead = 0,
    fmWrite = 1,
};

// Errors of the audio file classes (interface error base + 10000 ...).
enum enLogAudioErrors : qint32 {
    errAllocMem = qint32(0x80042710),
    errLockMem = qint32(0x80042711),
    errFormatSize = qint32(0x80042712),
    errInitialiseCompression = qint32(0x80042713),
    errFailedWrite = qint32(0x80042714),
    errUncoded = qint32(0x80042715),
    errRecordBuffer = qint32(0x80042716),
};

// Numbers of the warnings an audio file sends to its event sink.
enum enLogAudioWarnings : qint32 {
    lawWaveInfo = 0,
    lawDeleteFile = 1,
    lawOpenFile = 2,
    lawCloseFile = 3,
    lawCreateChunk = 4,
    lawRIFFNav = 5,
    lawFailedWrite = 6,
};

enum enSupportedAudioTypes : qint32 {
    satACM = 0,
    satWMA = 1,
};

// Kind of a mark.
enum enMarkListType : qint32 {
    mltHardware = 0,
    mltSilence = 1,
    mltUser = 2,
    mltDLS = 3,
    mltSerial = 4,
};

// Which of the two repeated hours at the end of daylight-saving time a mark belongs to.
enum enDSTDuplicateHourType : qint32 {
    ddhStandard = 0,
    ddhSavings = 1,
    ddhNeither = 2,
};

// Kind of a log directory entry.
enum AVDirType : qint32 {
    AVLog = 0,
    AVDirectory = 1,
    AVSubTree = 2,
};

enum ArvoDirEntryErrors : qint32 {
    errInvalidEntryType = qint32(0x80040001),
    errCyclicDirectoryLink = qint32(0x80040002),
};

enum ArvoDirectoryErrors : qint32 {
    errCannotEdit = qint32(0x80040001),
    errInvalidFilename = qint32(0x80040002),
    errCanNotAddDir = qint32(0x80040003),
};

// The interface error base of the library's raised errors.
inline constexpr qint32 kInterfaceErrorBase = qint32(0x80040000);

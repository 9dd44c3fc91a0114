// File and folder helpers of the common library.
#pragma once

#include <QString>
#include <QtGlobal>

class FileSystem {
public:
    static bool FileExists(const QString& path);      // a file (not a folder) is there
    static bool FolderExists(const QString& path);
    static qint64 FileLength(const QString& path);     // bytes; 0 when missing
    static bool CreateFolder(const QString& path, int flags = -1);   // with its parents; true when it exists after
    // Both "/" and "\\" separate the parts of a path.
    static QString Extension(const QString& path);     // "wav" for "/a/130000A.wav" (no point)
    static QString BaseName(const QString& path);      // "130000A"
    static QString FileNameOf(const QString& path);    // "130000A.wav"
    static QString FolderOf(const QString& path);      // "/a" (no trailing separator)
    static QString ParentFolder(const QString& path);  // like FolderOf; a trailing separator is ignored first
    // The special folders by their stored numbers.
    enum SpecialFolderId : int {
        CommonProgramFiles = 43,   // $ARVO_COMMON_FILES, else the build's default
    };
    // CommonProgramFiles: the common program files folder, without a closing separator. Other
    // numbers give an empty text.
    static QString SpecialFolder(int folder);
    static QString SystemDrive();                      // the root folder

    // Lists the entries of a folder that match a wildcard pattern ("/logs/Studio/*.*", "13?????.*"; "*" and
    // "?" compared without case, "*.*" matches every name). attributes 16: folders only (with "." and
    // ".."); otherwise files and folders. Returns the first name and a handle for FindNext, or an empty
    // text and handle 0 when nothing matches or the folder cannot be read. Names come in name order.
    static QString FindFirst(const QString& pattern, int attributes, qint64& handle);
    static QString FindNext(qint64 handle);            // empty at the end (the handle is then released)
    static void FindClose(qint64& handle);             // sets handle to 0

    static qint64 DiskFreeSpace(const QString& path);  // bytes free to this user; -1 when unknown
    // Deletes a folder with everything below it (symbolic links are removed, never followed).
    // 0 = done; otherwise an error number (ApiConstants::ShellErrorText). Refuses "/" and the home folder.
    static int DeleteFolderShell(const QString& folder, const QString& title = QString(), qint64 window = 0,
                                 int flags = 0);
};

class ApiConstants {
public:
    static QString ShellErrorText(int error);          // the text of an error number of DeleteFolderShell
};

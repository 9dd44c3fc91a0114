// What an audio file class may offer a writer of several files of the same audio: buffers that
// reach the disk only when the writer says so. The writer encodes a buffer into every file first
// and then hands it to the system in all of them one after another, so a kill at any moment leaves
// no file a buffer behind the others (encoding one output while another already holds the buffer
// would leave that window open for as long as the encoding takes).
#pragma once

class DeferredAudioWrites {
public:
    virtual ~DeferredAudioWrites() = default;

    // On: what WriteAudioData (and the silence written before it) makes waits in memory until
    // ReleaseWrites, the next write or the close. Off: each buffer goes to the disk as it is written.
    virtual void DeferWrites(bool on) = 0;
    // Hands what waits to the system. False when the disk refused some of it, which then waits as
    // any refused write does (the next write takes it first, or is refused), or failed otherwise.
    virtual bool ReleaseWrites() = 0;
};

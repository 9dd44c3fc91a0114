// The error the audio codec kit raises.
#include "shared/audiofiles/codeckit/codeckiterror.h"

CodecKitError::CodecKitError(qint32 number, const QString& description)
    : std::runtime_error(description.toStdString()), Number(number), Description(description)
{
}

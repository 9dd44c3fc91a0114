// Test plug-in library "twice".
#include "Common/Components/SerialSource/tests/plugins/testdecoders.h"

#include <QObject>

// Offers the shared test decoders through a Qt plug-in described by twice.json; each CreateDecoder
// call builds a new object.
class Factory_twice : public QObject, public ISerialDecoderFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ISerialDecoder_iid FILE "twice.json")
    Q_INTERFACES(ISerialDecoderFactory)
public:
    ISerialDecoder* CreateDecoder(const QString& progId) override { return makeTestDecoder(progId); }
};

#include "twice.moc"

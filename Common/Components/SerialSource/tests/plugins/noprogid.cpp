// Test plug-in library "noprogid".
#include "Common/Components/SerialSource/tests/plugins/testdecoders.h"

#include <QObject>

// Offers the shared test decoders through a Qt plug-in described by noprogid.json; its
// CreateDecoder behaves like that of the sibling test plug-ins.
class Factory_noprogid : public QObject, public ISerialDecoderFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ISerialDecoder_iid FILE "noprogid.json")
    Q_INTERFACES(ISerialDecoderFactory)
public:
    ISerialDecoder* CreateDecoder(const QString& progId) override { return makeTestDecoder(progId); }
};

#include "noprogid.moc"

// Test plug-in library "wrongiid".
#include "Common/Components/SerialSource/tests/plugins/testdecoders.h"

#include <QObject>

// Offers the shared test decoders through a Qt plug-in described by wrongiid.json; the C++ factory
// matches those of its sibling plug-ins.
class Factory_wrongiid : public QObject, public ISerialDecoderFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ISerialDecoder_iid FILE "wrongiid.json")
    Q_INTERFACES(ISerialDecoderFactory)
public:
    ISerialDecoder* CreateDecoder(const QString& progId) override { return makeTestDecoder(progId); }
};

#include "wrongiid.moc"

// Test plug-in library "good".
#include "Common/Components/SerialSource/tests/plugins/testdecoders.h"

#include <QObject>

// Offers the shared test decoders through a Qt plug-in whose metadata comes from good.json;
// CreateDecoder returns null for an unknown progId.
class Factory_good : public QObject, public ISerialDecoderFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ISerialDecoder_iid FILE "good.json")
    Q_INTERFACES(ISerialDecoderFactory)
public:
    ISerialDecoder* CreateDecoder(const QString& progId) override { return makeTestDecoder(progId); }
};

#include "good.moc"

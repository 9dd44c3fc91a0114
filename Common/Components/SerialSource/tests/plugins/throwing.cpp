// Test plug-in library "throwing".
#include "Common/Components/SerialSource/tests/plugins/testdecoders.h"

#include <QObject>

// Offers the shared test decoders through a Qt plug-in described by throwing.json; asking for
// "Test.Throw" yields the decoder whose methods throw.
class Factory_throwing : public QObject, public ISerialDecoderFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ISerialDecoder_iid FILE "throwing.json")
    Q_INTERFACES(ISerialDecoderFactory)
public:
    ISerialDecoder* CreateDecoder(const QString& progId) override { return makeTestDecoder(progId); }
};

#include "throwing.moc"

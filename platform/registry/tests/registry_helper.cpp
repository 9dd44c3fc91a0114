// Second process for the registry store tests: writes a run of values into a shared store file.
#include "platform/registry/registrystore.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 1;
    platform::RegistryStore store(args[1]);
    const QString prefix = args[2];
    const int n = args[3].toInt();
    const QString key = args[4];
    for (int i = 0; i < n; ++i) {
        const QVariant v = i % 2 ? QVariant(qint32(i)) : QVariant(QStringLiteral("text %1").arg(i));
        if (!store.setValue(key, prefix + QString::number(i), v))
            return 2;
    }
    return 0;
}

// A plugin as a host application would load one: it links libquorvel, which
// is loaded with it and unloaded with it.
#include <quorvel.h>

#include <QJsonObject>

extern "C" Q_DECL_EXPORT int quorvelPluginRun()
{
    Quorvel *facade = Quorvel::getInstance();
    if (Quorvel::getInstance() != facade)
        return 1;
    // A connection that only the facade's destruction at unload releases.
    QObject::connect(facade, &Quorvel::sigResult, [](const QJsonObject &) {});
    facade->initIM();
    return 0;
}

#include "core/platform/SocketSendQueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

qint64 SocketSendQueue::unsentBytes(qintptr socket)
{
#ifdef Q_OS_LINUX
    int bytes = 0;
    if (socket >= 0 && ::ioctl(int(socket), SIOCOUTQ, &bytes) == 0)
        return qint64(bytes > 0 ? bytes : 0);
#else
    Q_UNUSED(socket);
#endif
    return 0;
}

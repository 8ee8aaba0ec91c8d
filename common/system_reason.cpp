#include "system_reason.h"

#include <QString>

#include <cerrno>
#include <cstring>

std::string system_reason(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return "Нет такого файла или каталога";
    case EACCES:
    case EPERM:
        return "Отказано в доступе";
    case EBUSY:
        return "Устройство занято";
    case EIO:
        return "Ошибка ввода-вывода";
    case ENXIO:
    case ENODEV:
        return "Нет такого устройства";
    case EISDIR:
        return "Это каталог";
    case ENOSPC:
        return "На устройстве не осталось свободного места";
    case EPIPE:
        return "Канал закрыт читающей стороной";
    case EROFS:
        return "Файловая система доступна только для чтения";
    default:
        return QString::fromLocal8Bit(std::strerror(error_number)).toStdString();
    }
}

/*
 * Turns an errno value into a UTF-8 message: listed numbers get a fixed translatable text, with
 * related ones sharing a text, and the rest go to the C library.
 */
#include "system_reason.h"

#include "user_text.h"

#include <QString>

#include <cerrno>
#include <cstring>

std::string system_reason(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return user_text("SystemReason", "Нет такого файла или каталога");
    case EACCES:
    case EPERM:
        return user_text("SystemReason", "Отказано в доступе");
    case EBUSY:
        return user_text("SystemReason", "Устройство занято");
    case EIO:
        return user_text("SystemReason", "Ошибка ввода-вывода");
    case ENXIO:
    case ENODEV:
        return user_text("SystemReason", "Нет такого устройства");
    case EISDIR:
        return user_text("SystemReason", "Это каталог");
    case ENOSPC:
        return user_text("SystemReason", "На устройстве не осталось свободного места");
    case EPIPE:
        return user_text("SystemReason", "Канал закрыт читающей стороной");
    case EROFS:
        return user_text("SystemReason", "Файловая система доступна только для чтения");
    // Zero and unknown numbers land here too. strerror answers in the locale's encoding, so the
    // bytes are decoded from it before becoming UTF-8 like the other texts.
    default:
        // The C library's own text, in the system's language.
        return QString::fromLocal8Bit(std::strerror(error_number)).toStdString();
    }
}

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>AccessAdvice</name>
    <message>
        <source>и войдите в систему заново.</source>
        <translation>and log in again.</translation>
    </message>
    <message>
        <source>У вас нет прав на доступ к плате (%1).</source>
        <translation>You have no permission to access the board (%1).</translation>
    </message>
    <message>
        <source>Её открывают члены группы %1. Добавьте себя в эту группу:</source>
        <translation>Members of the group %1 can open it. Add yourself to that group:</translation>
    </message>
    <message>
        <source>Доступ к ней даёт правило udev, установленное вместе с программой (%1): отключите плату и подключите её снова.</source>
        <translation>Access is given by the udev rule installed with the program (%1): unplug the board and plug it in again.</translation>
    </message>
    <message>
        <source>Доступ к ней даёт правило udev %1. Установите его и перечитайте правила udev:</source>
        <translation>Access is given by the udev rule %1. Install it and reload the udev rules:</translation>
    </message>
    <message>
        <source>Затем отключите плату и подключите её снова.</source>
        <translation>Then unplug the board and plug it in again.</translation>
    </message>
    <message>
        <source>Доступ к ней даёт правило udev %1 из пакета программы: установите программу из пакета, затем отключите плату и подключите её снова.</source>
        <translation>Access is given by the udev rule %1 from the program&apos;s package: install the program from its package, then unplug the board and plug it in again.</translation>
    </message>
    <message>
        <source>У вас нет прав на доступ к порту %1. Добавьте себя в группу %2:</source>
        <translation>You have no permission to access the port %1. Add yourself to the group %2:</translation>
    </message>
    <message>
        <source>У вас нет прав на доступ к порту %1.</source>
        <translation>You have no permission to access the port %1.</translation>
    </message>
    <message>
        <source>У вас нет прав на доступ к порту %1: он открыт только пользователю %2.</source>
        <translation>You have no permission to access the port %1: only the user %2 may open it.</translation>
    </message>
    <message>
        <source>Администратор может отдать порт группе dialout правилом udev (GROUP=&quot;dialout&quot;, MODE=&quot;0660&quot;);
затем добавьте себя в эту группу и войдите в систему заново.</source>
        <translation>An administrator can give the port to the group dialout with a udev rule (GROUP=&quot;dialout&quot;, MODE=&quot;0660&quot;);
then add yourself to that group and log in again.</translation>
    </message>
</context>
<context>
    <name>BoardFirmware</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл:
%1</source>
        <translation>Could not read the file:
%1</translation>
    </message>
    <message>
        <source>Размер файла слишком велик (%1 байт). Максимум %2 КБ.</source>
        <translation>The file is too large (%1 bytes). The maximum is %2 KB.</translation>
    </message>
    <message>
        <source>Файл не подходит</source>
        <translation>File not suitable</translation>
    </message>
    <message>
        <source>Похоже, выбранная прошивка не собрана для этого бутлоадера.

%1

Обычно нужно собирать приложение под адрес 0x08006000 (и переносить таблицу векторов).</source>
        <translation>The chosen firmware does not seem to be built for this bootloader.

%1

The application usually has to be built for address 0x08006000 (with its vector table moved there).</translation>
    </message>
    <message>
        <source>Файл: %1
Размер: %2 байт (%3 КБ)
CRC: %4
Устройство: %5
</source>
        <translation>File: %1
Size: %2 bytes (%3 KB)
CRC: %4
Device: %5
</translation>
    </message>
    <message>
        <source>Прошивка: %1 (%2 КБ)
Плата: %3
</source>
        <translation>Firmware: %1 (%2 KB)
Board: %3
</translation>
    </message>
    <message>
        <source>Запустите автопилот в режиме обновления (удерживайте кнопку при включении) и начните запись снова.</source>
        <translation>Start the autopilot in update mode (hold the button while switching it on) and start the upload again.</translation>
    </message>
    <message>
        <source>Плата не сообщает своего названия, поэтому не видно, что она в режиме обновления: прошивка в неё не записывается.</source>
        <translation>The board reports no product name, so it does not show that it is in update mode: no firmware is written to it.</translation>
    </message>
    <message>
        <source>Плата «%1» работает в обычном режиме, а не в режиме обновления: прошивка в неё не записывается.</source>
        <translation>The board “%1” runs its normal program, not its update mode: no firmware is written to it.</translation>
    </message>
    <message>
        <source>Плата не в режиме обновления</source>
        <translation>Board not in update mode</translation>
    </message>
    <message>
        <source> — не в режиме обновления</source>
        <translation> — not in update mode</translation>
    </message>
</context>
<context>
    <name>ConsoleBatch</name>
    <message>
        <source>%1: %2, %3 с</source>
        <translation>%1: %2, %3 s</translation>
    </message>
    <message>
        <source>Итог: обновлено %1 из %2.</source>
        <translation>Total: %1 of %2 updated.</translation>
    </message>
    <message>
        <source>Итог: обновлено %1 из %2; не удалось: %3.</source>
        <translation>Total: %1 of %2 updated; failed: %3.</translation>
    </message>
</context>
<context>
    <name>ConsoleFront</name>
    <message>
        <source>Лицензия MIT: &lt;https://opensource.org/license/mit&gt;.
Это свободная программа: её можно изменять и распространять.
Никаких гарантий в пределах, допустимых законом.
</source>
        <translation>MIT License: &lt;https://opensource.org/license/mit&gt;.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
</translation>
    </message>
    <message>
        <source>Параметр %1 не принимает значения</source>
        <translation>The option %1 takes no value</translation>
    </message>
    <message>
        <source>Не указано значение параметра %1</source>
        <translation>The option %1 needs a value</translation>
    </message>
    <message>
        <source>Неизвестный параметр: %1</source>
        <translation>Unknown option: %1</translation>
    </message>
    <message>
        <source>Неверные параметры</source>
        <translation>Invalid options</translation>
    </message>
    <message>
        <source>--count действует только вместе с --watch</source>
        <translation>--count works only together with --watch</translation>
    </message>
    <message>
        <source>--count: нужно целое число от 1, а не «%1»</source>
        <translation>--count: a whole number from 1 is needed, not “%1”</translation>
    </message>
    <message>
        <source>Не указан файл прошивки</source>
        <translation>No firmware file given</translation>
    </message>
    <message>
        <source>Укажите один файл прошивки</source>
        <translation>Give one firmware file</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл %1: %2</source>
        <translation>Cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>Справка: %1 --help</source>
        <translation>Help: %1 --help</translation>
    </message>
    <message>
        <source>стандартный вывод не принимает строки (%1), дальнейшие строки не выводятся</source>
        <translation>standard output takes no lines (%1), further lines are not printed</translation>
    </message>
    <message>
        <source>; начатые обновления доводятся до конца</source>
        <translation>; the updates under way are carried to their end</translation>
    </message>
</context>
<context>
    <name>ConsoleOps</name>
    <message>
        <source>ошибка: %1</source>
        <translation>error: %1</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>Выберите файл прошивки</source>
        <translation>Choose the firmware file</translation>
    </message>
    <message>
        <source>Файлы прошивки (*.bin *.hex *.srec *.s19 *.s28 *.s37 *.mot *.elf);;Бинарная прошивка (*.bin);;Intel HEX (*.hex);;Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot);;ELF (*.elf);;Все файлы (*.*)</source>
        <translation>Firmware files (*.bin *.hex *.srec *.s19 *.s28 *.s37 *.mot *.elf);;Binary firmware (*.bin);;Intel HEX (*.hex);;Motorola S-record (*.srec *.s19 *.s28 *.s37 *.mot);;ELF (*.elf);;All files (*.*)</translation>
    </message>
</context>
<context>
    <name>ElfImage</name>
    <message>
        <source>файл обрезан, в нём нет целого заголовка.</source>
        <translation>the file is cut short: it holds no whole header.</translation>
    </message>
    <message>
        <source>файл не 32-битный.</source>
        <translation>the file is not 32-bit.</translation>
    </message>
    <message>
        <source>порядок байт не little-endian.</source>
        <translation>the byte order is not little-endian.</translation>
    </message>
    <message>
        <source>файл не для ARM (машина %1).</source>
        <translation>the file is not for ARM (machine %1).</translation>
    </message>
    <message>
        <source>нужен исполняемый файл, собранный компоновщиком (тип 2), а у этого тип %1.</source>
        <translation>a linked executable (type 2) is needed, but this file is of type %1.</translation>
    </message>
    <message>
        <source>таблица сегментов повреждена или выходит за конец файла.</source>
        <translation>the program header table is damaged or runs past the end of the file.</translation>
    </message>
    <message>
        <source>таблица разделов повреждена или выходит за конец файла.</source>
        <translation>the section header table is damaged or runs past the end of the file.</translation>
    </message>
    <message>
        <source>сегмент по адресу %1 выходит за конец файла.</source>
        <translation>the segment at address %1 runs past the end of the file.</translation>
    </message>
    <message>
        <source>сегменты занимают больше байт, чем есть в файле.</source>
        <translation>the segments take more bytes than the file holds.</translation>
    </message>
</context>
<context>
    <name>FileSummary</name>
    <message>
        <source>Размер: %1 Б   CRC: %2</source>
        <translation>Size: %1 B   CRC: %2</translation>
    </message>
    <message>
        <source>   (образ из %1)</source>
        <translation>   (image from %1)</translation>
    </message>
</context>
<context>
    <name>FirmwareFileCard</name>
    <message>
        <source>Не удалось прочитать файл: %1</source>
        <translation>Could not read the file: %1</translation>
    </message>
    <message>
        <source>   (возможна несовместимость)</source>
        <translation>   (may not fit this bootloader)</translation>
    </message>
    <message>
        <source>— .bin не найдены —</source>
        <translation>— no .bin files found —</translation>
    </message>
    <message>
        <source>Файл не выбран</source>
        <translation>No file chosen</translation>
    </message>
</context>
<context>
    <name>FirmwareImage</name>
    <message>
        <source>Файл слишком маленький (меньше 8 байт).</source>
        <translation>The file is too small (less than 8 bytes).</translation>
    </message>
    <message>
        <source>Подозрительный MSP=0x%1 (обычно SRAM: 0x2000....).</source>
        <translation>Suspicious MSP=0x%1 (normally SRAM: 0x2000....).</translation>
    </message>
    <message>
        <source>Reset_Handler=0x%1 без Thumb-бита (LSB должен быть 1).</source>
        <translation>Reset_Handler=0x%1 lacks the Thumb bit (the LSB must be 1).</translation>
    </message>
    <message>
        <source>Reset_Handler указывает вне области приложения: %1 (ожидалось %2).</source>
        <translation>Reset_Handler points outside the application area: %1 (expected %2).</translation>
    </message>
</context>
<context>
    <name>FirmwareRead</name>
    <message>
        <source>это именованный канал (FIFO), а не обычный файл</source>
        <translation>it is a named pipe (FIFO), not a regular file</translation>
    </message>
    <message>
        <source>это сокет, а не обычный файл</source>
        <translation>it is a socket, not a regular file</translation>
    </message>
    <message>
        <source>это символьное устройство, а не обычный файл</source>
        <translation>it is a character device, not a regular file</translation>
    </message>
    <message>
        <source>это блочное устройство, а не обычный файл</source>
        <translation>it is a block device, not a regular file</translation>
    </message>
    <message>
        <source>это особый файл, а не обычный файл</source>
        <translation>it is a special file, not a regular file</translation>
    </message>
    <message>
        <source>похоже на текст, а не на прошивку: в файле только печатные знаки и переводы строк. Файл Intel HEX или S-record должен начинаться с целой записи своего формата.</source>
        <translation>this looks like text, not firmware: the file holds only printable characters and line breaks. An Intel HEX or S-record file must begin with a whole record of its format.</translation>
    </message>
    <message>
        <source>файл %1 сохранён в кодировке %2: сохраните его как обычный текст (ASCII или UTF-8).</source>
        <translation>the %1 file is saved as %2: save it as plain text (ASCII or UTF-8).</translation>
    </message>
    <message>
        <source>это текст в кодировке %1, а не прошивка.</source>
        <translation>this is text in %1, not firmware.</translation>
    </message>
    <message>
        <source>%1: файл длиннее %2 МБ, такой прошивки не бывает.</source>
        <translation>%1: the file is longer than %2 MB, which no firmware is.</translation>
    </message>
    <message>
        <source>Выберите файл прошивки (.bin).</source>
        <translation>Choose the firmware file (.bin).</translation>
    </message>
    <message>
        <source>Файл не выбран</source>
        <translation>No file chosen</translation>
    </message>
    <message>
        <source>«%1» — %2.
%3</source>
        <translation>“%1”: %2.
%3</translation>
    </message>
    <message>
        <source>Файл не подходит</source>
        <translation>File not suitable</translation>
    </message>
</context>
<context>
    <name>FlashWindow</name>
    <message>
        <source>области приложения</source>
        <translation>the application area</translation>
    </message>
    <message>
        <source>%1 или %2</source>
        <translation>%1 or %2</translation>
    </message>
    <message>
        <source>данные вне %1: %2 (ожидалось %3).</source>
        <translation>data outside %1: %2 (expected %3).</translation>
    </message>
    <message>
        <source>по адресу %1 уже задан другой байт.</source>
        <translation>another byte was already given at address %1.</translation>
    </message>
    <message>
        <source>области прошивки пульта</source>
        <translation>the transmitter&apos;s firmware area</translation>
    </message>
</context>
<context>
    <name>FrameProtocol</name>
    <message>
        <source>Адрес %1 не помещается в 16 бит</source>
        <translation>Address %1 does not fit in 16 bits</translation>
    </message>
    <message>
        <source>Слишком длинный кадр: %1 байт</source>
        <translation>Frame too long: %1 bytes</translation>
    </message>
    <message>
        <source>Таймаут чтения ответа</source>
        <translation>Timed out reading the reply</translation>
    </message>
    <message>
        <source>Неверный префикс ответа</source>
        <translation>Wrong reply prefix</translation>
    </message>
    <message>
        <source>Неверный размер ответа</source>
        <translation>Wrong reply length</translation>
    </message>
    <message>
        <source>Таймаут чтения тела ответа</source>
        <translation>Timed out reading the reply&apos;s body</translation>
    </message>
    <message>
        <source>Ошибка контрольной суммы ответа</source>
        <translation>Reply checksum error</translation>
    </message>
    <message>
        <source>Неверный ответ на пинг</source>
        <translation>Wrong reply to the ping</translation>
    </message>
    <message>
        <source>Неверный ответ на запись по %1</source>
        <translation>Wrong reply to the write request at %1</translation>
    </message>
    <message>
        <source>Недопустимая длина фрагмента: %1 байт</source>
        <translation>Invalid chunk length: %1 bytes</translation>
    </message>
    <message>
        <source>Ошибка записи по %1</source>
        <translation>Write error at %1</translation>
    </message>
</context>
<context>
    <name>HidFlasher</name>
    <message>
        <source>Автопилот (режим обновления)</source>
        <translation>Autopilot (update mode)</translation>
    </message>
    <message>
        <source>Автопилот (USB)</source>
        <translation>Autopilot (USB)</translation>
    </message>
    <message>
        <source>плата отключена</source>
        <translation>the board was unplugged</translation>
    </message>
    <message>
        <source>устройство не найдено или занято</source>
        <translation>device not found or busy</translation>
    </message>
    <message>
        <source>Подключено. Подготовка к записи</source>
        <translation>Connected. Preparing to write</translation>
    </message>
    <message>
        <source>Стирание памяти</source>
        <translation>Erasing memory</translation>
    </message>
    <message>
        <source>Запись прошивки</source>
        <translation>Writing firmware</translation>
    </message>
    <message>
        <source>Проверка и перезапуск</source>
        <translation>Checking and restarting</translation>
    </message>
    <message>
        <source>Если плата не запустилась: отпустите кнопку обновления и переподключите питание.
Также проверьте совместимость прошивки (смещение 0x08006000).
</source>
        <translation>If the board did not start: release the update button and reconnect the power.
Also check that the firmware fits this board (offset 0x08006000).
</translation>
    </message>
    <message>
        <source>Если плата не запустилась: отпустите кнопку обновления и переподключите питание.</source>
        <translation>If the board did not start: release the update button and reconnect the power.</translation>
    </message>
    <message>
        <source>HID write: отправлено %1 байт из %2</source>
        <translation>HID write: sent %1 bytes of %2</translation>
    </message>
    <message>
        <source>Не удалось открыть устройство: %1</source>
        <translation>Could not open the device: %1</translation>
    </message>
    <message>
        <source>Непредвиденная ошибка при записи</source>
        <translation>Unexpected failure while writing</translation>
    </message>
</context>
<context>
    <name>IntelHex</name>
    <message>
        <source>запись повреждена (нужны «:» и пары шестнадцатеричных цифр).</source>
        <translation>damaged record (a “:” and pairs of hexadecimal digits are needed).</translation>
    </message>
    <message>
        <source>число байт данных %1 не совпадает с длиной записи (%2).</source>
        <translation>the data byte count %1 does not match the record&apos;s length (%2).</translation>
    </message>
    <message>
        <source>неверная контрольная сумма %1 (ожидалось %2).</source>
        <translation>wrong checksum %1 (expected %2).</translation>
    </message>
    <message>
        <source>неизвестный тип записи %1.</source>
        <translation>unknown record type %1.</translation>
    </message>
    <message>
        <source>в записи типа %1 должно быть 0 байт данных, а не %3.</source>
        <translation>a record of type %1 must hold 0 data bytes, not %3.</translation>
    </message>
    <message>
        <source>в записи типа %1 должно быть %2 байта данных, а не %3.</source>
        <translation>a record of type %1 must hold %2 data bytes, not %3.</translation>
    </message>
    <message>
        <source>тип 01</source>
        <translation>type 01</translation>
    </message>
    <message>
        <source>файл кончается без записи конца файла (тип 01).</source>
        <translation>the file ends without an end-of-file record (type 01).</translation>
    </message>
</context>
<context>
    <name>LoaderWindow</name>
    <message>
        <source>Журнал</source>
        <translation>Log</translation>
    </message>
</context>
<context>
    <name>Look</name>
    <message>
        <source>Обзор…</source>
        <translation>Browse…</translation>
    </message>
</context>
<context>
    <name>MotorolaSrec</name>
    <message>
        <source>запись повреждена (нужны «S», цифра типа и пары шестнадцатеричных цифр).</source>
        <translation>damaged record (an “S”, a type digit and pairs of hexadecimal digits are needed).</translation>
    </message>
    <message>
        <source>число байт %1 не совпадает с длиной записи (%2).</source>
        <translation>the byte count %1 does not match the record&apos;s length (%2).</translation>
    </message>
    <message>
        <source>неверная контрольная сумма %1 (ожидалось %2).</source>
        <translation>wrong checksum %1 (expected %2).</translation>
    </message>
    <message>
        <source>неизвестный тип записи %1.</source>
        <translation>unknown record type %1.</translation>
    </message>
    <message>
        <source>запись типа %1 короче своего адреса (%2 байта).</source>
        <translation>a record of type %1 is shorter than its address (%2 bytes).</translation>
    </message>
    <message>
        <source>в записи типа %1 не должно быть данных (байт данных: %2).</source>
        <translation>a record of type %1 must hold no data (data bytes: %2).</translation>
    </message>
    <message>
        <source>в записи %1 число записей данных %2, а их %3.</source>
        <translation>the %1 record counts %2 data records, but there are %3.</translation>
    </message>
    <message>
        <source>S7, S8 или S9</source>
        <translation>S7, S8 or S9</translation>
    </message>
    <message>
        <source>файл кончается без записи конца файла (S7, S8 или S9) и без записи числа записей (S5 или S6).</source>
        <translation>the file ends without an end record (S7, S8 or S9) and without a record count (S5 or S6).</translation>
    </message>
</context>
<context>
    <name>QuellanFlash</name>
    <message>
        <source>Использование: quellan-flash --port ИМЯ [--port ИМЯ …] [--verbose]
                             [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ
               quellan-flash --watch --port ИМЯ [--port ИМЯ …] [--count N]
                             [--verbose] [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ
               quellan-flash --list

Записывает прошивку ФАЙЛ (.bin, .hex, .srec или .elf; образ от 36 до 58 КБ)
в пульт, включённый в режим прошивки. Несколько портов записываются
одновременно.

  --list        последовательные порты системы
  --port ИМЯ    порт пульта: имя из списка или путь устройства
  --watch       ждать пультов на портах: каждый ответивший пульт записывается
                один раз, следующий — когда порт замолчал и снова ответил;
                Ctrl+C — завершить
  --count N     с --watch: завершить после N пультов
  --verbose     без терминала строка о каждом записанном фрагменте, а не
                через каждые 10 %
  --log ЖУРНАЛ  дописывать в файл ЖУРНАЛ по строке JSON о запуске, о каждом
                пульте и о завершении (см. man quellan-flash)
  --json        те же строки JSON на стандартный вывод вместо обычных строк
  --bell        звонок терминала при каждой неудаче
  -h, --help    эта справка
  --version     версия программы
  --lang ru|en  язык сообщений (без него — язык системы)

Ctrl+C (или сигнал TERM, HUP) останавливает запись после текущего обмена
с пультом и закрывает порты.

Код выхода: 0 — все пульты обновлены, 1 — хотя бы одно обновление не удалось
или прервано (или строка журнала не записана), 2 — ничего не начато (неверные
параметры, файл не подходит, порт или журнал не открывается).
</source>
        <translation>Usage: quellan-flash --port NAME [--port NAME …] [--verbose]
                     [--log LOG] [--json] [--bell] FILE
       quellan-flash --watch --port NAME [--port NAME …] [--count N]
                     [--verbose] [--log LOG] [--json] [--bell] FILE
       quellan-flash --list

Writes the firmware FILE (.bin, .hex, .srec or .elf; an image of 36 to 58 KB)
into a transmitter switched into firmware update mode. Several ports are
written at the same time.

  --list        the system&apos;s serial ports
  --port NAME   the transmitter&apos;s port: a name from the list or a device path
  --watch       wait for transmitters on the ports: each transmitter that
                answers is written once, the next when the port has fallen
                silent and answers again; Ctrl+C to end
  --count N     with --watch: end after N transmitters
  --verbose     without a terminal, a line for every chunk written rather
                than every 10 %
  --log LOG     append to the file LOG a JSON line on the start, on each
                transmitter and on the end (see man quellan-flash)
  --json        the same JSON lines on standard output instead of the usual
                lines
  --bell        ring the terminal&apos;s bell at each failure
  -h, --help    this help
  --version     the program&apos;s version
  --lang ru|en  language of the messages (without it, the system&apos;s)

Ctrl+C (or the signal TERM, HUP) stops writing after the current exchange
with the transmitter and closes the ports.

Exit status: 0 when every transmitter was updated, 1 when at least one update
failed or was interrupted (or a log line was not written), 2 when nothing was
started (wrong options, an unusable file, a port or a log that does not open).
</translation>
    </message>
    <message>
        <source>Не удалось открыть порт %1: %2</source>
        <translation>Cannot open the port %1: %2</translation>
    </message>
    <message>
        <source>пульт остался в режиме прошивки: запишите прошивку заново</source>
        <translation>the transmitter stayed in firmware update mode: write the firmware again</translation>
    </message>
    <message>
        <source>подключите кабель пульта снова и начните заново</source>
        <translation>plug the transmitter&apos;s cable in again and start again</translation>
    </message>
    <message>
        <source>проверьте режим прошивки пульта, кабель и порт</source>
        <translation>check the transmitter&apos;s firmware update mode, the cable and the port</translation>
    </message>
    <message>
        <source>Прерывание: запись остановится после текущего обмена с пультом, порты будут закрыты. Повторный сигнал завершит программу сразу.</source>
        <translation>Interrupted: writing stops after the current exchange with the transmitter, and the ports will be closed. A second signal ends the program at once.</translation>
    </message>
    <message>
        <source>Прошивка: %1 (%2 байт). Ожидание пультов в режиме прошивки на портах %3: каждый ответивший записывается один раз, следующий — после молчания порта; Ctrl+C — завершить.</source>
        <translation>Firmware: %1 (%2 bytes). Waiting for transmitters in firmware update mode on the ports %3: each one that answers is written once, the next after the port falls silent; Ctrl+C to end.</translation>
    </message>
    <message>
        <source>— порты не найдены —</source>
        <translation>— no ports found —</translation>
    </message>
    <message>
        <source>Не указан порт: --port ИМЯ (список портов: quellan-flash --list)</source>
        <translation>No port given: --port NAME (the list of ports: quellan-flash --list)</translation>
    </message>
    <message>
        <source>Пустое имя порта</source>
        <translation>Empty port name</translation>
    </message>
    <message>
        <source>Порт указан дважды: %1</source>
        <translation>Port given twice: %1</translation>
    </message>
    <message>
        <source>пульт ответил, запись начата</source>
        <translation>the transmitter answered, writing started</translation>
    </message>
    <message>
        <source>порта пока нет, ожидание</source>
        <translation>no such port yet, waiting</translation>
    </message>
    <message>
        <source>ожидание пульта</source>
        <translation>waiting for the transmitter</translation>
    </message>
    <message>
        <source>пульт отвечает и после перезапуска: его приложение не запустилось; повторно не записывается</source>
        <translation>the transmitter still answers after its restart: its application did not start; it is not written again</translation>
    </message>
</context>
<context>
    <name>QuellanLoaderApp</name>
    <message>
        <source>Файл прошивки</source>
        <translation>Firmware file</translation>
    </message>
    <message>
        <source>Файл не выбран</source>
        <translation>No file chosen</translation>
    </message>
    <message>
        <source>COM-порт</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Загрузить прошивку</source>
        <translation>Upload firmware</translation>
    </message>
    <message>
        <source>Порт не выбран</source>
        <translation>No port chosen</translation>
    </message>
    <message>
        <source>Выберите COM-порт или подключите пульт и нажмите «Обновить».</source>
        <translation>Choose the COM port, or connect the transmitter and press “Refresh”.</translation>
    </message>
    <message>
        <source>Brenvik i6 — Загрузчик прошивки</source>
        <translation>Brenvik i6 — Firmware Loader</translation>
    </message>
    <message>
        <source>Включите пульт в режим прошивки и выберите файл .bin</source>
        <translation>Switch the transmitter into firmware update mode and choose a .bin file</translation>
    </message>
    <message>
        <source>— порты не найдены —</source>
        <translation>— no ports found —</translation>
    </message>
</context>
<context>
    <name>RealtimeThread</name>
    <message>
        <source>обычное, реальное время не предоставлено</source>
        <translation>ordinary, real time not granted</translation>
    </message>
    <message>
        <source>реальное время (SCHED_FIFO, приоритет %1)</source>
        <translation>real time (SCHED_FIFO, priority %1)</translation>
    </message>
    <message>
        <source>реальное время через RealtimeKit (приоритет %1)</source>
        <translation>real time through RealtimeKit (priority %1)</translation>
    </message>
    <message>
        <source>повышенный приоритет через RealtimeKit (nice %1)</source>
        <translation>raised priority through RealtimeKit (nice %1)</translation>
    </message>
    <message>
        <source>повышенный приоритет (THREAD_PRIORITY_TIME_CRITICAL)</source>
        <translation>raised priority (THREAD_PRIORITY_TIME_CRITICAL)</translation>
    </message>
    <message>
        <source>Планирование потока записи: %1</source>
        <translation>Scheduling of the writing thread: %1</translation>
    </message>
    <message>
        <source>Реальное время даёт строка «@plugdev - rtprio 10» в /etc/security/limits.conf (для членов группы plugdev; затем войдите в систему заново) или служба RealtimeKit рабочего стола (пакет rtkit).</source>
        <translation>Real time is given by the line “@plugdev - rtprio 10” in /etc/security/limits.conf (for members of the group plugdev; then log in again) or by the desktop&apos;s RealtimeKit service (package rtkit).</translation>
    </message>
</context>
<context>
    <name>RecordFile</name>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>; неполная запись осталась в файле</source>
        <translation>; a partial line was left in the file</translation>
    </message>
</context>
<context>
    <name>ReportPoll</name>
    <message>
        <source>Загрузка завершена.</source>
        <translation>Upload complete.</translation>
    </message>
    <message>
        <source>Ошибка: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Ошибка загрузки</source>
        <translation>Upload failed</translation>
    </message>
    <message>
        <source>%1 / %2 байт (%3%)</source>
        <translation>%1 / %2 bytes (%3%)</translation>
    </message>
</context>
<context>
    <name>Reports</name>
    <message>
        <source>Прервано пользователем</source>
        <translation>Interrupted by the user</translation>
    </message>
</context>
<context>
    <name>RunRecords</name>
    <message>
        <source>Не указан файл журнала: --log ФАЙЛ</source>
        <translation>No log file given: --log FILE</translation>
    </message>
    <message>
        <source>Не удалось открыть журнал %1: %2</source>
        <translation>Cannot open the log %1: %2</translation>
    </message>
    <message>
        <source>Журнал %1 — это файл прошивки %2, журнал дописал бы в него свои строки. Укажите для --log другой файл.</source>
        <translation>The log %1 is the firmware file %2: the log would append its lines to it. Give --log another file.</translation>
    </message>
    <message>
        <source>Не удалось записать журнал %1: %2</source>
        <translation>Cannot write the log %1: %2</translation>
    </message>
    <message>
        <source>Не удалось записать журнал %1: %2 — строка не сохранена, обновление устройств продолжается</source>
        <translation>Cannot write the log %1: %2 — the line is not saved, the devices&apos; updates go on</translation>
    </message>
    <message>
        <source>Не удалось записать журнал %1: %2 — строка не сохранена</source>
        <translation>Cannot write the log %1: %2 — the line is not saved</translation>
    </message>
</context>
<context>
    <name>STMTavroLoaderApp</name>
    <message>
        <source>Файл прошивки</source>
        <translation>Firmware file</translation>
    </message>
    <message>
        <source>Обновить список</source>
        <translation>Refresh list</translation>
    </message>
    <message>
        <source>Файлы в папке:</source>
        <translation>Files in the folder:</translation>
    </message>
    <message>
        <source>Плата</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Загрузить прошивку</source>
        <translation>Upload firmware</translation>
    </message>
    <message>
        <source>Подробный журнал</source>
        <translation>Verbose log</translation>
    </message>
    <message>
        <source>Показывать ID устройства</source>
        <translation>Show device ID</translation>
    </message>
    <message>
        <source>Устройство не выбрано</source>
        <translation>No device chosen</translation>
    </message>
    <message>
        <source>Подключите автопилот в режиме обновления и нажмите «Обновить».</source>
        <translation>Connect the autopilot in update mode and press “Refresh”.</translation>
    </message>
    <message>
        <source>Tavro Autopilot — Загрузчик ПО автопилота</source>
        <translation>Tavro Autopilot — Autopilot Firmware Loader</translation>
    </message>
    <message>
        <source>Запустите автопилот в режиме обновления (удерживайте кнопку при включении), выберите файл .bin</source>
        <translation>Start the autopilot in update mode (hold the button while switching it on), then choose a .bin file</translation>
    </message>
    <message>
        <source>— устройство не найдено —</source>
        <translation>— no device found —</translation>
    </message>
</context>
<context>
    <name>SerialFlasher</name>
    <message>
        <source>Не удалось записать блок по 0x%1</source>
        <translation>Could not write the block at 0x%1</translation>
    </message>
    <message>
        <source>Пульт отвечает быстрее, чем линия %1 бод может передать запрос и ответ: устройство на этом порту не соблюдает скорость линии (USB-устройство или эмулятор без задержек). По времени ответа не отличить ответ на запрос от запоздавшего ответа на прежний, поэтому запись не засчитана. Подключите пульт через последовательный порт или переходник USB–UART на %1 бод.</source>
        <translation>The transmitter answers sooner than a %1 baud line can carry the request and its reply: the device on this port ignores the line&apos;s rate (a USB device or an emulator without pacing). The time of a reply then cannot tell an answer to the request from a late answer to an earlier one, so the write is not counted. Connect the transmitter through a serial port or a USB–UART adapter at %1 baud.</translation>
    </message>
    <message>
        <source>Пинг пульта...</source>
        <translation>Pinging the transmitter...</translation>
    </message>
    <message>
        <source>Пульт в режиме прошивки. Начинаю запись.
</source>
        <translation>The transmitter is in firmware update mode. Writing.
</translation>
    </message>
    <message>
        <source>Запись завершена. Перезапуск пульта...
</source>
        <translation>Writing complete. Restarting the transmitter...
</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>Порт не найден</source>
        <translation>Port not found</translation>
    </message>
    <message>
        <source>Нет доступа к порту, или он занят другой программой</source>
        <translation>No access to the port, or another program holds it</translation>
    </message>
    <message>
        <source>Порт уже открыт</source>
        <translation>The port is already open</translation>
    </message>
    <message>
        <source>Порт недоступен: устройство отключено</source>
        <translation>The port is gone: the device was unplugged</translation>
    </message>
</context>
<context>
    <name>StationWatch</name>
    <message>
        <source>не записывается: файл прошивки изменился после начала ожидания (чтобы записывать новый, начните ожидание заново)</source>
        <translation>not written: the firmware file changed after the waiting began (to write the new one, start waiting again)</translation>
    </message>
    <message>
        <source> (из них повторно %1)</source>
        <translation> (%1 of them again)</translation>
    </message>
    <message>
        <source>Итог: записано %1%2, не удалось %3</source>
        <translation>Total: %1 written%2, %3 failed</translation>
    </message>
    <message>
        <source>[записано: %1, не удалось: %2]</source>
        <translation>[written: %1, failed: %2]</translation>
    </message>
</context>
<context>
    <name>SuccessTexts</name>
    <message>
        <source>Готово. Устройство перезапустится.
</source>
        <translation>Done. The device will restart.
</translation>
    </message>
    <message>
        <source>Успешно</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>ПО загружено. Устройство перезапустится.</source>
        <translation>Firmware uploaded. The device will restart.</translation>
    </message>
    <message>
        <source>Готово. Пульт перезапущен.
</source>
        <translation>Done. The transmitter has restarted.
</translation>
    </message>
    <message>
        <source>Успех</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>Прошивка загружена. Пульт перезапущен.</source>
        <translation>Firmware uploaded. The transmitter has restarted.</translation>
    </message>
</context>
<context>
    <name>SystemReason</name>
    <message>
        <source>Нет такого файла или каталога</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Отказано в доступе</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>Устройство занято</source>
        <translation>Device or resource busy</translation>
    </message>
    <message>
        <source>Ошибка ввода-вывода</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>Нет такого устройства</source>
        <translation>No such device</translation>
    </message>
    <message>
        <source>Это каталог</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>На устройстве не осталось свободного места</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>Канал закрыт читающей стороной</source>
        <translation>Broken pipe: the reading side closed</translation>
    </message>
    <message>
        <source>Файловая система доступна только для чтения</source>
        <translation>Read-only file system</translation>
    </message>
</context>
<context>
    <name>TavroFlash</name>
    <message>
        <source>Использование: tavro-flash [--device ПУТЬ | --serial НОМЕР | --all]
                           [--verbose] [--log ЖУРНАЛ] [--json] [--bell] ФАЙЛ
               tavro-flash --watch [--count N] [--verbose] [--log ЖУРНАЛ]
                           [--json] [--bell] ФАЙЛ
               tavro-flash --list

Записывает прошивку ФАЙЛ (.bin, .hex, .srec или .elf) в плату автопилота,
запущенную в режиме обновления (удерживайте кнопку при включении). Без выбора
платы записывается единственная подключённая плата.

  --list           подключённые платы: путь, название, серийный номер, режим
  --device ПУТЬ    плата с этим путём (см. --list)
  --serial НОМЕР   плата с этим серийным номером
  --all            все платы в режиме обновления, одновременно
  --watch          ждать плат: каждая плата, подключённая в режиме обновления
                   после запуска, записывается один раз; уже подключённые
                   не трогаются; Ctrl+C — завершить
  --count N        с --watch: завершить после N плат
  --verbose        подробный журнал: заголовок, подсказка, планирование записи
  --log ЖУРНАЛ     дописывать в файл ЖУРНАЛ по строке JSON о запуске, о каждой
                   плате и о завершении (см. man tavro-flash)
  --json           те же строки JSON на стандартный вывод вместо обычных строк
  --bell           звонок терминала при каждой неудаче
  -h, --help       эта справка
  --version        версия программы
  --lang ru|en     язык сообщений (без него — язык системы)

Ctrl+C (или сигнал TERM, HUP) останавливает запись после текущего отчёта
и закрывает платы.

Код выхода: 0 — все платы обновлены, 1 — хотя бы одно обновление
не удалось или прервано (или строка журнала не записана), 2 — ничего
не начато (неверные параметры, файл не подходит, нет платы, журнал
не открывается).
</source>
        <translation>Usage: tavro-flash [--device PATH | --serial SN | --all]
                   [--verbose] [--log LOG] [--json] [--bell] FILE
       tavro-flash --watch [--count N] [--verbose] [--log LOG]
                   [--json] [--bell] FILE
       tavro-flash --list

Writes the firmware FILE (.bin, .hex, .srec or .elf) into an autopilot board
started in update mode (hold the button while switching it on). Without a
choice of board, the one attached board is written.

  --list           attached boards: path, name, serial number, mode
  --device PATH    the board at this path (see --list)
  --serial SN      the board with this serial number
  --all            every board in update mode, at the same time
  --watch          wait for boards: each board attached in update mode after
                   the start is written once; boards already attached are
                   left alone; Ctrl+C to end
  --count N        with --watch: end after N boards
  --verbose        detailed log: header, hint, scheduling of the writing
  --log LOG        append to the file LOG a JSON line on the start, on each
                   board and on the end (see man tavro-flash)
  --json           the same JSON lines on standard output instead of the
                   usual lines
  --bell           ring the terminal&apos;s bell at each failure
  -h, --help       this help
  --version        the program&apos;s version
  --lang ru|en     language of the messages (without it, the system&apos;s)

Ctrl+C (or the signal TERM, HUP) stops writing after the current report and
closes the boards.

Exit status: 0 when every board was updated, 1 when at least one update
failed or was interrupted (or a log line was not written), 2 when nothing was
started (wrong options, an unusable file, no board, a log that does not open).
</translation>
    </message>
    <message>
        <source>Прерывание: запись остановится после текущего отчёта, платы будут закрыты. Повторный сигнал завершит программу сразу.</source>
        <translation>Interrupted: writing stops after the current report, and the boards will be closed. A second signal ends the program at once.</translation>
    </message>
    <message>
        <source>плата осталась в режиме обновления: запишите прошивку заново</source>
        <translation>the board stayed in update mode: write the firmware again</translation>
    </message>
    <message>
        <source>плата отключена — подключите её в режиме обновления и начните заново</source>
        <translation>the board was unplugged — plug it in in update mode and start again</translation>
    </message>
    <message>
        <source>режим обновления</source>
        <translation>update mode</translation>
    </message>
    <message>
        <source>не в режиме обновления</source>
        <translation>not in update mode</translation>
    </message>
    <message>
        <source>Плата не подключена: %1</source>
        <translation>Board not attached: %1</translation>
    </message>
    <message>
        <source>Нет подключённой платы с серийным номером %1</source>
        <translation>No attached board has the serial number %1</translation>
    </message>
    <message>
        <source>Серийный номер %1 у нескольких плат, выберите по пути (--device ПУТЬ):</source>
        <translation>Several boards have the serial number %1, choose by path (--device PATH):</translation>
    </message>
    <message>
        <source>Нет плат в режиме обновления. Подключите автопилот, удерживая кнопку обновления.</source>
        <translation>No boards in update mode. Connect the autopilot while holding its update button.</translation>
    </message>
    <message>
        <source>Устройство не выбрано: подключите автопилот в режиме обновления.</source>
        <translation>No device chosen: connect the autopilot in update mode.</translation>
    </message>
    <message>
        <source>Подключено несколько плат (%1), выберите: --device ПУТЬ, --serial НОМЕР или --all:</source>
        <translation>Several boards are attached (%1), choose: --device PATH, --serial SN or --all:</translation>
    </message>
    <message>
        <source>Прошивка: %1 (%2 КБ). Ожидание плат в режиме обновления: каждая новая записывается один раз, уже подключённые не трогаются; Ctrl+C — завершить.</source>
        <translation>Firmware: %1 (%2 KB). Waiting for boards in update mode: each new one is written once, those already attached are left alone; Ctrl+C to end.</translation>
    </message>
    <message>
        <source>— устройство не найдено —</source>
        <translation>— no device found —</translation>
    </message>
    <message>
        <source>Выберите платы одним способом: --device ПУТЬ, --serial НОМЕР, --all или --watch</source>
        <translation>Choose the boards in one way: --device PATH, --serial SN, --all or --watch</translation>
    </message>
    <message>
        <source>Плата: %1</source>
        <translation>Board: %1</translation>
    </message>
    <message>
        <source>уже подключена, не записывается: %1</source>
        <translation>already attached, not written: %1</translation>
    </message>
    <message>
        <source>снова в режиме обновления сразу после записи: приложение платы не запустилось; повторно не записывается (чтобы записать, переподключите её)</source>
        <translation>in update mode again right after writing: the board&apos;s application did not start; it is not written again (to write it, plug it in again)</translation>
    </message>
</context>
<context>
    <name>TextRecords</name>
    <message>
        <source>%1, строка %2: </source>
        <translation>%1, line %2: </translation>
    </message>
    <message>
        <source>запись после записи конца файла (%1).</source>
        <translation>a record after the end-of-file record (%1).</translation>
    </message>
</context>
<context>
    <name>TransmitterFirmware</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл:
%1</source>
        <translation>Could not read the file:
%1</translation>
    </message>
    <message>
        <source>Размер файла слишком мал (%1 байт). Минимум 36 КБ.</source>
        <translation>The file is too small (%1 bytes). The minimum is 36 KB.</translation>
    </message>
    <message>
        <source>Размер образа слишком мал (%1 байт). Минимум 36 КБ.</source>
        <translation>The image is too small (%1 bytes). The minimum is 36 KB.</translation>
    </message>
    <message>
        <source>Размер файла слишком велик (%1 байт). Максимум 58 КБ — ограничение bootloader пульта.</source>
        <translation>The file is too large (%1 bytes). The maximum is 58 KB, the limit of the transmitter&apos;s bootloader.</translation>
    </message>
    <message>
        <source>Файл: %1
Размер: %2 байт (%3 КБ)
Порт: %4
</source>
        <translation>File: %1
Size: %2 bytes (%3 KB)
Port: %4
</translation>
    </message>
</context>
</TS>

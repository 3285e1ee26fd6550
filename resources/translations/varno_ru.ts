<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>AccountNotices</name>
    <message>
        <source>PIN code</source>
        <translation>PIN-код</translation>
    </message>
    <message>
        <source>PIN code has been updated successfully</source>
        <translation>PIN-код успешно обновлён</translation>
    </message>
    <message>
        <source>Failed to update PIN code</source>
        <translation>Не удалось обновить PIN-код</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Password successfully changed</source>
        <translation>Пароль успешно изменён</translation>
    </message>
    <message>
        <source>Failed to change password</source>
        <translation>Не удалось изменить пароль</translation>
    </message>
    <message>
        <source>Incorrect password. Please try again..</source>
        <translation>Неверный пароль. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Generating signing key, please wait...
 It may take a few minutes</source>
        <translation>Создаётся ключ подписи, подождите...
 Это может занять несколько минут</translation>
    </message>
    <message>
        <source>Generating keys. Please wait and do not close Varno.
It may take a few minutes</source>
        <translation>Создаются ключи. Подождите и не закрывайте Varno.
Это может занять несколько минут</translation>
    </message>
    <message>
        <source>Signing key has been generated successfully</source>
        <translation>Ключ подписи успешно создан</translation>
    </message>
</context>
<context>
    <name>ChangePassowordWidget</name>
    <message>
        <source>Old password</source>
        <translation>Старый пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Confirm new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Password cannot be empty</source>
        <translation>Пароль не может быть пустым</translation>
    </message>
</context>
<context>
    <name>ContactListPage</name>
    <message>
        <source>Varno is offline</source>
        <translation>Varno не в сети</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Search in Varno</source>
        <translation>Поиск в Varno</translation>
    </message>
    <message>
        <source>Create group chat</source>
        <translation>Создать групповой чат</translation>
    </message>
    <message>
        <source>User info</source>
        <translation>Сведения о пользователе</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Отключить звук</translation>
    </message>
    <message>
        <source>Delete history</source>
        <translation>Удалить историю</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Включить звук</translation>
    </message>
    <message>
        <source>Toggle mute</source>
        <translation>Переключить звук</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Поиск...</translation>
    </message>
</context>
<context>
    <name>ContactMenuActions</name>
    <message>
        <source>Varno is offline: the chat was not created. Create it once Varno is online.</source>
        <translation>Varno не в сети: чат не создан. Создайте его, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>Varno is offline: the contacts were not deleted. Delete them once Varno is online.</source>
        <translation>Varno не в сети: контакты не удалены. Удалите их, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>Varno is offline: the history was not deleted. Delete it once Varno is online.</source>
        <translation>Varno не в сети: история не удалена. Удалите её, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>Create chat</source>
        <translation>Создать чат</translation>
    </message>
    <message>
        <source>Chat title:</source>
        <translation>Название чата:</translation>
    </message>
    <message>
        <source>Delete contacts?</source>
        <translation>Удалить контакты?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %0?</source>
        <translation>Вы действительно хотите удалить %0?</translation>
    </message>
    <message>
        <source>Delete the history</source>
        <translation>Удаление истории</translation>
    </message>
    <message>
        <source>This action will delete the history only for your account</source>
        <translation>История будет удалена только для вашей учётной записи</translation>
    </message>
    <message>
        <source>Delete the history from server as well</source>
        <translation>Удалить историю и с сервера</translation>
    </message>
    <message>
        <source>The history of %0 could not be read: nothing was deleted.</source>
        <translation>Не удалось прочитать историю %0: ничего не удалено.</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>LOG IN</source>
        <translation>ВОЙТИ</translation>
    </message>
    <message>
        <source>Create new account</source>
        <translation>Создать учётную запись</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Логин</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Version: %1</source>
        <translation>Версия: %1</translation>
    </message>
    <message>
        <source> Login must be at least 3 characters long</source>
        <translation> Логин должен содержать не менее 3 символов</translation>
    </message>
    <message>
        <source>Authorizing, please wait</source>
        <translation>Выполняется вход, подождите</translation>
    </message>
    <message>
        <source>Password must be at least 6 characters long</source>
        <translation>Пароль должен содержать не менее 6 символов</translation>
    </message>
    <message>
        <source>LOGIN</source>
        <translation>ВХОД</translation>
    </message>
    <message>
        <source>REGISTRATION</source>
        <translation>РЕГИСТРАЦИЯ</translation>
    </message>
    <message>
        <source>Server answer will be here</source>
        <translation>Здесь будет ответ сервера</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>My devices</source>
        <translation>Мои устройства</translation>
    </message>
    <message>
        <source>Create group chat</source>
        <translation>Создать групповой чат</translation>
    </message>
    <message>
        <source>Sync chat history</source>
        <translation>Синхронизировать историю</translation>
    </message>
    <message>
        <source>Delete all local history</source>
        <translation>Удалить всю локальную историю</translation>
    </message>
    <message>
        <source>Import history</source>
        <translation>Импорт истории</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Экспорт истории</translation>
    </message>
    <message>
        <source>Lock Varno</source>
        <translation>Заблокировать Varno</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>About Varno</source>
        <translation>О программе Varno</translation>
    </message>
    <message>
        <source>Send bug report</source>
        <translation>Сообщить об ошибке</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
</context>
<context>
    <name>MainMenuActions</name>
    <message>
        <source>Delete history</source>
        <translation>Удалить историю</translation>
    </message>
    <message>
        <source>Delete all local history? You will be able to download it again.</source>
        <translation>Удалить всю локальную историю? Её можно будет загрузить снова.</translation>
    </message>
    <message>
        <source>Removing local history, please wait...</source>
        <translation>Удаляется локальная история, подождите...</translation>
    </message>
    <message>
        <source>About Varno</source>
        <translation>О программе Varno</translation>
    </message>
    <message>
        <source>Version: %0</source>
        <translation>Версия: %0</translation>
    </message>
    <message>
        <source>All rights reserved.</source>
        <translation>Все права защищены.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Debug logs are disabled.
You are about to send and empty report.
You can enable debug logging in settings</source>
        <translation>Отладочные журналы отключены.
Вы собираетесь отправить пустой отчёт.
Включить отладочный журнал можно в настройках</translation>
    </message>
    <message>
        <source>Bug report</source>
        <translation>Сообщение об ошибке</translation>
    </message>
    <message>
        <source>The bug report was sent. Thank you.</source>
        <translation>Сообщение об ошибке отправлено. Спасибо.</translation>
    </message>
    <message>
        <source>The bug report was not sent: %0</source>
        <translation>Сообщение об ошибке не отправлено: %0</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Varno is offline</source>
        <translation>Varno не в сети</translation>
    </message>
    <message>
        <source>UPDATE VARNO</source>
        <translation>ОБНОВИТЬ VARNO</translation>
    </message>
    <message>
        <source>Successfully logged out</source>
        <translation>Выход выполнен</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>PIN code is not set</source>
        <translation>PIN-код не задан</translation>
    </message>
    <message>
        <source>Please enter PIN code</source>
        <translation>Введите PIN-код</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Вход...</translation>
    </message>
    <message>
        <source>Importing the history, please wait... </source>
        <translation>История импортируется, подождите... </translation>
    </message>
    <message>
        <source>Exporting the history, please wait... </source>
        <translation>История экспортируется, подождите... </translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Import finished</source>
        <translation>Импорт завершён</translation>
    </message>
    <message>
        <source>Successfully imported %0 messages (%1 new)</source>
        <translation>Импортировано сообщений: %0 (новых: %1)</translation>
    </message>
    <message>
        <source>Export finished</source>
        <translation>Экспорт завершён</translation>
    </message>
    <message>
        <source>Successfully exported %0 messages</source>
        <translation>Экспортировано сообщений: %0</translation>
    </message>
    <message>
        <source>The program is locked. Unlock it with your PIN code to export the history.</source>
        <translation>Программа заблокирована. Разблокируйте её PIN-кодом, чтобы экспортировать историю.</translation>
    </message>
    <message>
        <source>The program is locked. Unlock it with your PIN code to import the history.</source>
        <translation>Программа заблокирована. Разблокируйте её PIN-кодом, чтобы импортировать историю.</translation>
    </message>
    <message>
        <source>The program is locked. Unlock it with your PIN code to sync the history.</source>
        <translation>Программа заблокирована. Разблокируйте её PIN-кодом, чтобы синхронизировать историю.</translation>
    </message>
    <message>
        <source>The program is locked. Unlock it with your PIN code to delete the local history.</source>
        <translation>Программа заблокирована. Разблокируйте её PIN-кодом, чтобы удалить локальную историю.</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Заблокировано</translation>
    </message>
    <message>
        <source>Enter the activation code sent to you</source>
        <translation>Введите присланный вам код активации</translation>
    </message>
</context>
<context>
    <name>NetworkManager</name>
    <message>
        <source>Connected to server</source>
        <translation>Подключено к серверу</translation>
    </message>
    <message>
        <source>disconnected 
 will reconnect in 5 sec</source>
        <translation>соединение потеряно 
 повторное подключение через 5 с</translation>
    </message>
</context>
<context>
    <name>ProxySettingsWindow</name>
    <message>
        <source>Enable proxy</source>
        <translation>Включить прокси</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
    <message>
        <source>Proxy address:</source>
        <translation>Адрес прокси:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>Пользователь:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Тип:</translation>
    </message>
    <message>
        <source>The port must be a number from 0 to 65535.</source>
        <translation>Порт должен быть числом от 0 до 65535.</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Varno is offline: nothing was changed. Try again once Varno is online.</source>
        <translation>Varno не в сети: ничего не изменено. Повторите, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>Varno is offline: the nickname was not changed. Change it once Varno is online.</source>
        <translation>Varno не в сети: псевдоним не изменён. Измените его, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>Varno is offline</source>
        <translation>Varno не в сети</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Account &amp;&amp; Security</source>
        <translation>Учётная запись и безопасность</translation>
    </message>
    <message>
        <source>Nickname</source>
        <translation>Псевдоним</translation>
    </message>
    <message>
        <source>Enable PIN code</source>
        <translation>Включить PIN-код</translation>
    </message>
    <message>
        <source>Change...</source>
        <translation>Изменить...</translation>
    </message>
    <message>
        <source>Enable destructive PIN code</source>
        <translation>Включить PIN-код удаления</translation>
    </message>
    <message>
        <source>Account is permanently erased when it is entered as a regular PIN.</source>
        <translation>Если ввести его как обычный PIN-код, учётная запись будет удалена навсегда.</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Внешний вид</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Выбрать...</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Шрифт</translation>
    </message>
    <message>
        <source>Enable sounds</source>
        <translation>Включить звуки</translation>
    </message>
    <message>
        <source>Configure...</source>
        <translation>Настроить...</translation>
    </message>
    <message>
        <source>Ignore system DPI scaling settings</source>
        <translation>Не учитывать системное масштабирование DPI</translation>
    </message>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Restore previously opened windows after launch</source>
        <translation>Открывать после запуска окна, открытые ранее</translation>
    </message>
    <message>
        <source>Open chat window when a message is received</source>
        <translation>Открывать окно чата при получении сообщения</translation>
    </message>
    <message>
        <source>Show popup notifications</source>
        <translation>Показывать всплывающие уведомления</translation>
    </message>
    <message>
        <source>Hide popups after</source>
        <translation>Скрывать уведомления через</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>секунд</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Медиа</translation>
    </message>
    <message>
        <source>Automatically download incoming files</source>
        <translation>Автоматически загружать входящие файлы</translation>
    </message>
    <message>
        <source>Display images in chat history</source>
        <translation>Показывать изображения в истории чата</translation>
    </message>
    <message>
        <source>Preload images from URLs</source>
        <translation>Загружать изображения по ссылкам</translation>
    </message>
    <message>
        <source>Preload images from URLs only for selected contacts</source>
        <translation>Загружать изображения по ссылкам только от выбранных контактов</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Download files to:</source>
        <translation>Сохранять файлы в:</translation>
    </message>
    <message>
        <source>Choose a destination directory</source>
        <translation>Выберите папку для файлов</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Write debug information</source>
        <translation>Записывать отладочную информацию</translation>
    </message>
    <message>
        <source>Start Varno when I log in to the desktop</source>
        <translation>Запускать Varno при входе в рабочий стол</translation>
    </message>
    <message>
        <source>Confirm PIN change</source>
        <translation>Подтверждение изменения PIN-кода</translation>
    </message>
    <message>
        <source>Enter your account passoword to apply changes:</source>
        <translation>Введите пароль учётной записи, чтобы применить изменения:</translation>
    </message>
    <message>
        <source>Create folder?</source>
        <translation>Создать папку?</translation>
    </message>
    <message>
        <source>Destanation path &quot;%0&quot; does not exist
Create it?</source>
        <translation>Папка &quot;%0&quot; не существует
Создать её?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Can not create &quot;%0&quot; folder.</source>
        <translation>Не удалось создать папку &quot;%0&quot;.</translation>
    </message>
    <message>
        <source>Varno will restart for changes to take effect</source>
        <translation>Varno перезапустится, чтобы изменения вступили в силу</translation>
    </message>
</context>
<context>
    <name>TrayWidget</name>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>AcceptDestructivePinDialog</name>
    <message>
        <source>Enter destructive PIN code (4 digits): </source>
        <translation>Введите PIN-код удаления (4 цифры): </translation>
    </message>
    <message>
        <source>Confirm destructive PIN code (4 digits): </source>
        <translation>Повторите PIN-код удаления (4 цифры): </translation>
    </message>
    <message>
        <source>Destructive PIN code must be 4 digits long</source>
        <translation>PIN-код удаления должен состоять из 4 цифр</translation>
    </message>
    <message>
        <source>Destructive PIN codes do not match</source>
        <translation>PIN-коды удаления не совпадают</translation>
    </message>
</context>
<context>
    <name>AcceptPinDialog</name>
    <message>
        <source>Enter PIN-code (4 digits): </source>
        <translation>Введите PIN-код (4 цифры): </translation>
    </message>
    <message>
        <source>Confirm PIN-code (4 digits): </source>
        <translation>Повторите PIN-код (4 цифры): </translation>
    </message>
    <message>
        <source>PIN code must be 4 digits long</source>
        <translation>PIN-код должен состоять из 4 цифр</translation>
    </message>
    <message>
        <source>PIN codes do not match</source>
        <translation>PIN-коды не совпадают</translation>
    </message>
</context>
<context>
    <name>StorageWatch</name>
    <message>
        <source>The disk is full: new messages cannot be saved on this computer. They stay on the server and arrive once there is space again.</source>
        <translation>Диск заполнен: новые сообщения не удаётся сохранить на этом компьютере. Они остаются на сервере и придут, когда место освободится.</translation>
    </message>
</context>
<context>
    <name>AccountSession</name>
    <message>
        <source>Not enough memory to derive the keys from the password.</source>
        <translation>Недостаточно памяти, чтобы получить ключи из пароля.</translation>
    </message>
    <message>
        <source>The server sent a malformed reply.</source>
        <translation>Сервер прислал ответ неверного вида.</translation>
    </message>
    <message>
        <source>The server sent an invalid session key.</source>
        <translation>Сервер прислал неверный ключ сеанса.</translation>
    </message>
    <message>
        <source>New device is not allowed.</source>
        <translation>Добавлять новые устройства запрещено.</translation>
    </message>
    <message>
        <source>Please wait</source>
        <translation>Подождите</translation>
    </message>
    <message>
        <source>Successfully logged out</source>
        <translation>Выход выполнен</translation>
    </message>
    <message>
        <source>Please authorize with your password to generate signing-key</source>
        <translation>Войдите с паролем, чтобы создать ключ подписи</translation>
    </message>
    <message>
        <source>The server sent an invalid database key.</source>
        <translation>Сервер прислал неверный ключ базы данных.</translation>
    </message>
    <message>
        <source>The account keys could not be generated.</source>
        <translation>Не удалось создать ключи учётной записи.</translation>
    </message>
    <message>
        <source>The account database could not be written: %1</source>
        <translation>Не удалось записать базу данных учётной записи: %1</translation>
    </message>
    <message>
        <source>The account&apos;s data cannot be stored on this computer now (%1). Is the disk full? You stay signed in: the data is opened again as soon as it can be.</source>
        <translation>Данные учётной записи сейчас не удаётся сохранить на этом компьютере (%1). Возможно, диск заполнен. Вход сохранён: данные будут открыты снова, как только это станет возможно.</translation>
    </message>
    <message>
        <source>Authorization completed. Generating RSA keys, please wait</source>
        <translation>Вход выполнен. Создаются ключи RSA, подождите</translation>
    </message>
    <message>
        <source>No storage for the account.</source>
        <translation>Нет хранилища для учётной записи.</translation>
    </message>
</context>
<context>
    <name>AutostartEntry</name>
    <message>
        <source>Cannot remove &quot;%1&quot;.</source>
        <translation>Не удаётся удалить &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>The program path &quot;%1&quot; cannot be started from an autostart entry.</source>
        <translation>Программу по пути &quot;%1&quot; нельзя запускать из записи автозапуска.</translation>
    </message>
    <message>
        <source>Cannot create the folder of &quot;%1&quot;.</source>
        <translation>Не удаётся создать папку для &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Не удаётся записать &quot;%1&quot;: %2</translation>
    </message>
</context>
<context>
    <name>Chat</name>
    <message>
        <source>Group chat %0</source>
        <translation>Групповой чат %0</translation>
    </message>
    <message>
        <source>User%0</source>
        <translation>Пользователь%0</translation>
    </message>
    <message>
        <source>The file cannot be downloaded: %0</source>
        <translation>Файл нельзя загрузить: %0</translation>
    </message>
</context>
<context>
    <name>ChatBridge</name>
    <message>
        <source>The voice message cannot be played</source>
        <translation>Голосовое сообщение не удаётся воспроизвести</translation>
    </message>
</context>
<context>
    <name>ChatFiles</name>
    <message>
        <source>No program on this computer could open the file. It is saved here:
%0</source>
        <translation>Ни одна программа на этом компьютере не может открыть файл. Он сохранён здесь:
%0</translation>
    </message>
    <message>
        <source>No program on this computer could open the folder:
%0</source>
        <translation>Ни одна программа на этом компьютере не может открыть папку:
%0</translation>
    </message>
    <message>
        <source>No program on this computer could open the address:
%0</source>
        <translation>Ни одна программа на этом компьютере не может открыть адрес:
%0</translation>
    </message>
    <message>
        <source>Cannot open</source>
        <translation>Не удаётся открыть</translation>
    </message>
</context>
<context>
    <name>ChatHeader</name>
    <message>
        <source>You shoud verify key of this user and make him &quot;trusted&quot; to remove this warning.
Security of your conversation is not guaranteed until you do this.</source>
        <translation>Сверьте ключ этого пользователя и отметьте его как доверенного, чтобы убрать это предупреждение.
До тех пор безопасность вашей переписки не гарантирована.</translation>
    </message>
    <message>
        <source>              Service notifications</source>
        <translation>              Служебные уведомления</translation>
    </message>
    <message>
        <source>    Number of users: %0</source>
        <translation>    Число участников: %0</translation>
    </message>
    <message>
        <source>Some messages could not be loaded from the server. They will be loaded again later.</source>
        <translation>Некоторые сообщения не удалось загрузить с сервера. Они будут загружены позже.</translation>
    </message>
</context>
<context>
    <name>ChatWindow</name>
    <message>
        <source>Varno is offline</source>
        <translation>Varno не в сети</translation>
    </message>
    <message>
        <source>%0 declined your request</source>
        <translation>%0 отклонил(а) ваш запрос</translation>
    </message>
    <message>
        <source>%0 declined your request. You cannot chat with them.</source>
        <translation>%0 отклонил(а) ваш запрос. Переписываться с этим пользователем нельзя.</translation>
    </message>
    <message>
        <source>Enter a message</source>
        <translation>Введите сообщение</translation>
    </message>
    <message>
        <source>%0 hasn&apos;t updated to the latest version of Varno yet. For security reasons, you won&apos;t be able to chat until then.</source>
        <translation>%0 ещё не обновил(а) Varno до последней версии. Из соображений безопасности переписка до тех пор невозможна.</translation>
    </message>
    <message>
        <source>You have already sent a request</source>
        <translation>Вы уже отправили запрос</translation>
    </message>
    <message>
        <source>%0 is not in your contact list. You cannot chat with them.</source>
        <translation>%0 нет в вашем списке контактов. Переписываться с этим пользователем нельзя.</translation>
    </message>
    <message>
        <source>%0 is not in your contact list yet. Accept the request to start chatting.</source>
        <translation>%0 ещё нет в вашем списке контактов. Примите запрос, чтобы начать переписку.</translation>
    </message>
    <message>
        <source>You are not a participant of this chat</source>
        <translation>Вы не участник этого чата</translation>
    </message>
    <message>
        <source>You are not a participant of this chat, you won&apos;t be able to chat until then.</source>
        <translation>Вы не участник этого чата и до тех пор не можете в нём писать.</translation>
    </message>
    <message>
        <source>%0 is not in your contact list</source>
        <translation>%0 нет в вашем списке контактов</translation>
    </message>
    <message>
        <source>waiting for the connection</source>
        <translation>ожидание соединения</translation>
    </message>
    <message>
        <source>[Click to try again]</source>
        <translation>[Нажмите, чтобы повторить]</translation>
    </message>
</context>
<context>
    <name>ChatWindowOpener</name>
    <message>
        <source>Varno is offline</source>
        <translation>Varno не в сети</translation>
    </message>
</context>
<context>
    <name>ConfigureSoundsWidget</name>
    <message>
        <source>Received a message</source>
        <translation>Получено сообщение</translation>
    </message>
    <message>
        <source>Received a group chat message</source>
        <translation>Получено сообщение в групповом чате</translation>
    </message>
    <message>
        <source>Sent a message</source>
        <translation>Отправлено сообщение</translation>
    </message>
    <message>
        <source>Incoming file</source>
        <translation>Входящий файл</translation>
    </message>
    <message>
        <source>File transfer has completed</source>
        <translation>Передача файла завершена</translation>
    </message>
    <message>
        <source>New request from a user</source>
        <translation>Новый запрос от пользователя</translation>
    </message>
    <message>
        <source>Startup</source>
        <translation>Запуск</translation>
    </message>
</context>
<context>
    <name>ContactInfo</name>
    <message>
        <source>Chat title: </source>
        <translation>Название чата: </translation>
    </message>
    <message>
        <source>Varno: </source>
        <translation>Varno: </translation>
    </message>
    <message>
        <source>Nickname: </source>
        <translation>Псевдоним: </translation>
    </message>
    <message>
        <source>login: </source>
        <translation>логин: </translation>
    </message>
    <message>
        <source>Custom name: </source>
        <translation>Своё имя: </translation>
    </message>
    <message>
        <source>Show chat participants&apos; public keys</source>
        <translation>Показать открытые ключи участников чата</translation>
    </message>
    <message>
        <source>Show dialogue key</source>
        <translation>Показать ключ диалога</translation>
    </message>
</context>
<context>
    <name>CreateChatWindow</name>
    <message>
        <source>Add users</source>
        <translation>Добавить пользователей</translation>
    </message>
    <message>
        <source>Create chat</source>
        <translation>Создать чат</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Select some users to start a group chat with</source>
        <translation>Выберите пользователей для группового чата</translation>
    </message>
    <message>
        <source>Chat title</source>
        <translation>Название чата</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
</context>
<context>
    <name>CustomTextEdit</name>
    <message>
        <source>Send a sticker</source>
        <translation>Отправить стикер</translation>
    </message>
    <message>
        <source>Set messages lifetime</source>
        <translation>Время жизни сообщений</translation>
    </message>
    <message>
        <source>Not limited</source>
        <translation>Без ограничения</translation>
    </message>
    <message>
        <source>5 seconds</source>
        <translation>5 секунд</translation>
    </message>
    <message>
        <source>15 seconds</source>
        <translation>15 секунд</translation>
    </message>
    <message>
        <source>30 seconds</source>
        <translation>30 секунд</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 минута</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 день</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 неделя</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 месяц</translation>
    </message>
</context>
<context>
    <name>DevicesWindow</name>
    <message>
        <source>Varno is offline: nothing was changed. Try again once Varno is online.</source>
        <translation>Varno не в сети: ничего не изменено. Повторите, когда Varno будет в сети.</translation>
    </message>
    <message>
        <source>My devices</source>
        <translation>Мои устройства</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>ID устройства</translation>
    </message>
    <message>
        <source>Activity</source>
        <translation>Активность</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>Вход выполнен</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Имя устройства</translation>
    </message>
    <message>
        <source>Device info</source>
        <translation>Сведения об устройстве</translation>
    </message>
    <message>
        <source>Last device IP</source>
        <translation>Последний IP устройства</translation>
    </message>
    <message>
        <source>Last login time</source>
        <translation>Время последнего входа</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Создано</translation>
    </message>
    <message>
        <source>Delete device</source>
        <translation>Удалить устройство</translation>
    </message>
    <message>
        <source>Log device out</source>
        <translation>Выйти на устройстве</translation>
    </message>
    <message>
        <source>Lock device</source>
        <translation>Заблокировать устройство</translation>
    </message>
    <message>
        <source>Unlock device</source>
        <translation>Разблокировать устройство</translation>
    </message>
    <message>
        <source>Prevent adding new devices to account</source>
        <translation>Запретить добавление новых устройств</translation>
    </message>
    <message>
        <source> (Current device)</source>
        <translation> (это устройство)</translation>
    </message>
    <message>
        <source> (Locked)</source>
        <translation> (заблокировано)</translation>
    </message>
    <message>
        <source>online</source>
        <translation>в сети</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>не в сети</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Да</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Something went wrong</source>
        <translation>Что-то пошло не так</translation>
    </message>
    <message>
        <source>Incorrect password. Please try again.</source>
        <translation>Неверный пароль. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Enter your password to confirm this action</source>
        <translation>Введите пароль, чтобы подтвердить действие</translation>
    </message>
    <message>
        <source>Delete deivce</source>
        <translation>Удалить устройство</translation>
    </message>
    <message>
        <source>Lock deivce</source>
        <translation>Заблокировать устройство</translation>
    </message>
    <message>
        <source>Do you want to unlock device %0
</source>
        <translation>Разблокировать устройство %0?
</translation>
    </message>
    <message>
        <source>Do you want to Log device out on device %0</source>
        <translation>Выйти из учётной записи на устройстве %0?</translation>
    </message>
</context>
<context>
    <name>ExportDialog</name>
    <message>
        <source>Import message history</source>
        <translation>Импорт истории сообщений</translation>
    </message>
    <message>
        <source>Export message history</source>
        <translation>Экспорт истории сообщений</translation>
    </message>
    <message>
        <source>Enter passphrase to %0 database.</source>
        <translation>Введите пароль, чтобы %0 базу данных.</translation>
    </message>
    <message>
        <source>decrypt</source>
        <translation>расшифровать</translation>
    </message>
    <message>
        <source>encrypt</source>
        <translation>зашифровать</translation>
    </message>
    <message>
        <source>Select history file</source>
        <translation>Выберите файл истории</translation>
    </message>
    <message>
        <source>Browse path to save history to</source>
        <translation>Выберите, куда сохранить историю</translation>
    </message>
    <message>
        <source>Databases (*.sqlite)</source>
        <translation>Базы данных (*.sqlite)</translation>
    </message>
    <message>
        <source>Load history file</source>
        <translation>Открыть файл истории</translation>
    </message>
    <message>
        <source>Save history file</source>
        <translation>Сохранить файл истории</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>File path cannot be empty</source>
        <translation>Путь к файлу не может быть пустым</translation>
    </message>
    <message>
        <source>Passphrase cannot be empty</source>
        <translation>Пароль не может быть пустым</translation>
    </message>
    <message>
        <source>Replace file?</source>
        <translation>Заменить файл?</translation>
    </message>
    <message>
        <source>File &quot;%0&quot; already exist
Replace it?</source>
        <translation>Файл &quot;%0&quot; уже существует.
Заменить его?</translation>
    </message>
</context>
<context>
    <name>FileDropSender</name>
    <message>
        <source>File transfer error</source>
        <translation>Ошибка передачи файла</translation>
    </message>
    <message>
        <source>Maximum file size is 2 GB</source>
        <translation>Размер файла не может превышать 2 ГБ</translation>
    </message>
    <message>
        <source>Nothing was sent.</source>
        <translation>Ничего не отправлено.</translation>
    </message>
</context>
<context>
    <name>FileTransferer</name>
    <message>
        <source>Cannot write %0: %1</source>
        <translation>Не удаётся записать %0: %1</translation>
    </message>
    <message>
        <source>Downloading canceled</source>
        <translation>Загрузка отменена</translation>
    </message>
    <message>
        <source>Download error: the server did not resume the file</source>
        <translation>Ошибка загрузки: сервер не продолжил передачу файла</translation>
    </message>
    <message>
        <source>Download error: the file does not decrypt</source>
        <translation>Ошибка загрузки: файл не расшифровывается</translation>
    </message>
    <message>
        <source>Download error: the file arrived incomplete</source>
        <translation>Ошибка загрузки: файл пришёл не полностью</translation>
    </message>
    <message>
        <source>Cannot move the downloaded file to %0</source>
        <translation>Не удаётся переместить загруженный файл в %0</translation>
    </message>
    <message>
        <source>The file has been removed from the server</source>
        <translation>Файл удалён с сервера</translation>
    </message>
    <message>
        <source>Download error: %0</source>
        <translation>Ошибка загрузки: %0</translation>
    </message>
    <message>
        <source>The file key or IV is malformed</source>
        <translation>Ключ или IV файла неверного вида</translation>
    </message>
    <message>
        <source>The file size is malformed</source>
        <translation>Размер файла указан неверно</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>В соединении отказано</translation>
    </message>
    <message>
        <source>Host not found</source>
        <translation>Сервер не найден</translation>
    </message>
    <message>
        <source>Uploading canceled</source>
        <translation>Отправка отменена</translation>
    </message>
    <message>
        <source>Read file error: %1 </source>
        <translation>Ошибка чтения файла: %1 </translation>
    </message>
    <message>
        <source>Error uploading: %0</source>
        <translation>Ошибка отправки: %0</translation>
    </message>
</context>
<context>
    <name>FullHistoryDownload</name>
    <message>
        <source>the history of some chats did not come whole from the server; sync again to fetch the rest</source>
        <translation>история некоторых чатов пришла с сервера не полностью; синхронизируйте ещё раз, чтобы получить остальное</translation>
    </message>
    <message>
        <source>after the download this device lacks messages the server holds (%1); sync again to fetch the rest</source>
        <translation>после загрузки на этом устройстве не хватает сообщений, которые есть на сервере (%1); синхронизируйте ещё раз, чтобы получить остальное</translation>
    </message>
</context>
<context>
    <name>GroupChatVerifyWidget</name>
    <message>
        <source>Select a user</source>
        <translation>Выберите пользователя</translation>
    </message>
    <message>
        <source>Chat title: </source>
        <translation>Название чата: </translation>
    </message>
    <message>
        <source>Custom name: </source>
        <translation>Своё имя: </translation>
    </message>
    <message>
        <source>Select a user to compare keys with</source>
        <translation>Выберите пользователя, с которым сверить ключи</translation>
    </message>
    <message>
        <source> (Verified)</source>
        <translation> (проверен)</translation>
    </message>
</context>
<context>
    <name>HistoryExport</name>
    <message>
        <source>Can not create database %0</source>
        <translation>Не удаётся создать базу данных %0</translation>
    </message>
    <message>
        <source>An empty password would leave the history unencrypted; choose a password</source>
        <translation>С пустым паролем история останется незашифрованной; задайте пароль</translation>
    </message>
    <message>
        <source>Can not open file %0</source>
        <translation>Не удаётся открыть файл %0</translation>
    </message>
    <message>
        <source>Incorrect password or file %0 is corrupted</source>
        <translation>Неверный пароль, или файл %0 повреждён</translation>
    </message>
    <message>
        <source>The history could not be stored: %0</source>
        <translation>Не удалось сохранить историю: %0</translation>
    </message>
</context>
<context>
    <name>HistoryProgressWidget</name>
    <message>
        <source>History is being synchronized, please wait</source>
        <translation>История синхронизируется, подождите</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Sync chat history</source>
        <translation>Синхронизировать историю</translation>
    </message>
    <message>
        <source>Your local history has been successfully synchronized with the server</source>
        <translation>Локальная история синхронизирована с сервером</translation>
    </message>
    <message>
        <source>Your local history has been synchronized with the server. Messages this device cannot read (no key was made for it): %1</source>
        <translation>Локальная история синхронизирована с сервером. Сообщений, которые нельзя прочитать на этом устройстве (ключ к ним для него не создавался): %1</translation>
    </message>
    <message>
        <source>History could not be synchronized: %1</source>
        <translation>Не удалось синхронизировать историю: %1</translation>
    </message>
</context>
<context>
    <name>HtmlConstructor</name>
    <message>
        <source>Error: message not sent</source>
        <translation>Ошибка: сообщение не отправлено</translation>
    </message>
    <message>
        <source>Authenticity of this message is not guaranteed because it is not signed or has incorrect signature</source>
        <translation>Подлинность этого сообщения не гарантирована: оно не подписано или подпись неверна</translation>
    </message>
    <message>
        <source>[Click to try again]</source>
        <translation>[Нажмите, чтобы повторить]</translation>
    </message>
    <message>
        <source>[Click to download]</source>
        <translation>[Нажмите, чтобы загрузить]</translation>
    </message>
</context>
<context>
    <name>KeyWidget</name>
    <message>
        <source>Copy text to clipboad</source>
        <translation>Скопировать текст в буфер обмена</translation>
    </message>
    <message>
        <source>Paste text here to compare with your key</source>
        <translation>Вставьте сюда текст, чтобы сравнить со своим ключом</translation>
    </message>
    <message>
        <source>%0 hasn&apos;t updated to the latest version of Varno yet.</source>
        <translation>%0 ещё не обновил(а) Varno до последней версии.</translation>
    </message>
    <message>
        <source>login: </source>
        <translation>логин: </translation>
    </message>
    <message>
        <source>Nickname: </source>
        <translation>Псевдоним: </translation>
    </message>
    <message>
        <source>Custom name: </source>
        <translation>Своё имя: </translation>
    </message>
    <message>
        <source>Trust.
I have compared the key
to the key on %0&apos;s device.
They match!</source>
        <translation>Доверять.
Я сравнил(а) ключ
с ключом на устройстве %0.
Они совпадают!</translation>
    </message>
    <message>
        <source>Public key</source>
        <translation>Открытый ключ</translation>
    </message>
    <message>
        <source>    This text represent your public key.</source>
        <translation>    Этот текст — ваш открытый ключ.</translation>
    </message>
    <message>
        <source>This text represents your and %0&apos;s shared public key</source>
        <translation>Этот текст — общий открытый ключ ваш и %0</translation>
    </message>
    <message>
        <source>Get this key from %0 via third party communication channel (another messenger, a phone call) and compare with the key above.
If the keys match, security of your conversation is guaranteed.</source>
        <translation>Получите этот ключ от %0 по другому каналу связи (другой мессенджер, телефонный звонок) и сравните с ключом выше.
Если ключи совпадают, безопасность вашей переписки гарантирована.</translation>
    </message>
    <message>
        <source>If the keys do not match, you are not talking with %0 and your conversation is compromised</source>
        <translation>Если ключи не совпадают, вы переписываетесь не с %0, и ваша переписка скомпрометирована</translation>
    </message>
    <message>
        <source>The keys match</source>
        <translation>Ключи совпадают</translation>
    </message>
    <message>
        <source>The keys do not match</source>
        <translation>Ключи не совпадают</translation>
    </message>
    <message>
        <source>Key-imgaes match</source>
        <translation>Изображения ключей совпадают</translation>
    </message>
    <message>
        <source>Key-images do not match</source>
        <translation>Изображения ключей не совпадают</translation>
    </message>
    <message>
        <source>Save image</source>
        <translation>Сохранить изображение</translation>
    </message>
    <message>
        <source>images (*.png)</source>
        <translation>изображения (*.png)</translation>
    </message>
    <message>
        <source>Open image</source>
        <translation>Открыть изображение</translation>
    </message>
    <message>
        <source>images (*.png *.jpg *.bmp *.jpeg)</source>
        <translation>изображения (*.png *.jpg *.bmp *.jpeg)</translation>
    </message>
    <message>
        <source>Keys verification</source>
        <translation>Проверка ключей</translation>
    </message>
    <message>
        <source>Are you sure the keys match?
Otherwise, proceed at your own risk.</source>
        <translation>Вы уверены, что ключи совпадают?
Иначе вы действуете на свой страх и риск.</translation>
    </message>
</context>
<context>
    <name>MemberList</name>
    <message>
        <source>Delete user from chat</source>
        <translation>Удалить пользователя из чата</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>%0 has created the chat with %1</source>
        <translation>%0 создал(а) чат с %1</translation>
    </message>
    <message>
        <source>%0 has been added to the chat by %1 </source>
        <translation>%1 добавил(а) в чат %0 </translation>
    </message>
    <message>
        <source>%0 has left the chat</source>
        <translation>%0 покинул(а) чат</translation>
    </message>
    <message>
        <source>%0 has been removed from the chat by %1</source>
        <translation>%1 удалил(а) из чата %0</translation>
    </message>
    <message>
        <source>%0 has disabled the message lifetime limit</source>
        <translation>%0 отключил(а) ограничение времени жизни сообщений</translation>
    </message>
    <message>
        <source>%0 has changed the messages lifetime</source>
        <translation>%0 изменил(а) время жизни сообщений</translation>
    </message>
    <message>
        <source>%0 has set messages lifetime to %1</source>
        <translation>%0 установил(а) время жизни сообщений: %1</translation>
    </message>
    <message>
        <source>Unknown event</source>
        <translation>Неизвестное событие</translation>
    </message>
</context>
<context>
    <name>MessageAlerts</name>
    <message>
        <source>Incoming file</source>
        <translation>Входящий файл</translation>
    </message>
    <message>
        <source>Sticker</source>
        <translation>Стикер</translation>
    </message>
    <message>
        <source>New contact</source>
        <translation>Новый контакт</translation>
    </message>
</context>
<context>
    <name>MessageComposer</name>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>Looks like you are trying to send the public key via Varno.
Do not do it! Use third party communication channel (another messenger, a phone call).
Otherwise security will not be guarenteed</source>
        <translation>Похоже, вы пытаетесь отправить открытый ключ через Varno.
Не делайте этого! Используйте другой канал связи (другой мессенджер, телефонный звонок).
Иначе безопасность не гарантирована</translation>
    </message>
</context>
<context>
    <name>MessageDeletion</name>
    <message>
        <source>Delete message</source>
        <translation>Удалить сообщение</translation>
    </message>
    <message>
        <source>Delete message for all participants?</source>
        <translation>Удалить сообщение у всех участников?</translation>
    </message>
    <message>
        <source>This message will be removed only for you</source>
        <translation>Сообщение будет удалено только у вас</translation>
    </message>
    <message>
        <source>Varno is offline: the message was not deleted. Delete it once Varno is online.</source>
        <translation>Varno не в сети: сообщение не удалено. Удалите его, когда Varno будет в сети.</translation>
    </message>
</context>
<context>
    <name>MessageMenu</name>
    <message>
        <source>Open folder</source>
        <translation>Открыть папку</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Delete message</source>
        <translation>Удалить сообщение</translation>
    </message>
    <message>
        <source>Edit message</source>
        <translation>Изменить сообщение</translation>
    </message>
    <message>
        <source>Quote</source>
        <translation>Цитировать</translation>
    </message>
</context>
<context>
    <name>MessageReceiver</name>
    <message>
        <source>[Decryption error. Msg id: %0]</source>
        <translation>[Ошибка расшифровки. Сообщение № %0]</translation>
    </message>
</context>
<context>
    <name>MessageScripts</name>
    <message>
        <source>Click to try again</source>
        <translation>Нажмите, чтобы повторить</translation>
    </message>
    <message>
        <source>Click to download</source>
        <translation>Нажмите, чтобы загрузить</translation>
    </message>
    <message>
        <source>[Click to try again]</source>
        <translation>[Нажмите, чтобы повторить]</translation>
    </message>
    <message>
        <source>Authenticity of this message is not guaranteed because it is not signed or has incorrect signature</source>
        <translation>Подлинность этого сообщения не гарантирована: оно не подписано или подпись неверна</translation>
    </message>
    <message>
        <source>Error: message not sent</source>
        <translation>Ошибка: сообщение не отправлено</translation>
    </message>
</context>
<context>
    <name>MessageStatuses</name>
    <message>
        <source>the client is not connected to the server</source>
        <translation>клиент не подключён к серверу</translation>
    </message>
    <message>
        <source>the connection was lost</source>
        <translation>соединение прервалось</translation>
    </message>
    <message>
        <source>the server refused the request</source>
        <translation>сервер отклонил запрос</translation>
    </message>
    <message>
        <source>the server did not answer within %1 s</source>
        <translation>сервер не ответил за %1 с</translation>
    </message>
    <message>
        <source>the server&apos;s answer could not be read</source>
        <translation>ответ сервера не удалось прочитать</translation>
    </message>
</context>
<context>
    <name>PinCodeDialog</name>
    <message>
        <source>Enter your current password: </source>
        <translation>Введите текущий пароль: </translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>PinCodes</name>
    <message>
        <source>Not enough memory to derive the keys from the password.</source>
        <translation>Недостаточно памяти, чтобы получить ключи из пароля.</translation>
    </message>
</context>
<context>
    <name>PinWidget</name>
    <message>
        <source>UNLOCK</source>
        <translation>РАЗБЛОКИРОВАТЬ</translation>
    </message>
    <message>
        <source>LOGOUT</source>
        <translation>ВЫЙТИ</translation>
    </message>
    <message>
        <source>Server answer will be here</source>
        <translation>Здесь будет ответ сервера</translation>
    </message>
    <message>
        <source>PIN code</source>
        <translation>PIN-код</translation>
    </message>
    <message>
        <source>PIN code must be 4 digits long!</source>
        <translation>PIN-код должен состоять из 4 цифр!</translation>
    </message>
    <message>
        <source>The server does not respond</source>
        <translation>Сервер не отвечает</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source> month</source>
        <translation> мес.</translation>
    </message>
    <message>
        <source> week</source>
        <translation> нед.</translation>
    </message>
    <message>
        <source> weeks</source>
        <translation> нед.</translation>
    </message>
    <message>
        <source> day</source>
        <translation> дн.</translation>
    </message>
    <message>
        <source> days</source>
        <translation> дн.</translation>
    </message>
    <message>
        <source> hour</source>
        <translation> ч</translation>
    </message>
    <message>
        <source> hours</source>
        <translation> ч</translation>
    </message>
    <message>
        <source> minute</source>
        <translation> мин</translation>
    </message>
    <message>
        <source> minutes</source>
        <translation> мин</translation>
    </message>
    <message>
        <source> second</source>
        <translation> с</translation>
    </message>
    <message>
        <source> seconds</source>
        <translation> с</translation>
    </message>
    <message>
        <source>B</source>
        <translation>Б</translation>
    </message>
    <message>
        <source>kB</source>
        <translation>КБ</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>%0  (%1) </source>
        <translation>%0  (%1) </translation>
    </message>
</context>
<context>
    <name>ReportDialog</name>
    <message>
        <source>Report the bug</source>
        <translation>Сообщить об ошибке</translation>
    </message>
    <message>
        <source>Please, describe your problem here:</source>
        <translation>Опишите здесь, что случилось:</translation>
    </message>
</context>
<context>
    <name>RequestBar</name>
    <message>
        <source>Add user to contact list</source>
        <translation>Добавить в контакты</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Отклонить</translation>
    </message>
</context>
<context>
    <name>SearchWidget</name>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
</context>
<context>
    <name>SecureLineEdit</name>
    <message>
        <source>Paste</source>
        <translation>Вставить</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Выделить всё</translation>
    </message>
</context>
<context>
    <name>SelectUserWidget</name>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Выбрать всех</translation>
    </message>
</context>
<context>
    <name>ServerError</name>
    <message>
        <source>Incorrect password.</source>
        <translation>Неверный пароль.</translation>
    </message>
    <message>
        <source>Error. Too many request. Try at %0</source>
        <translation>Ошибка. Слишком много запросов. Попробуйте в %0</translation>
    </message>
    <message>
        <source>Error. Device is locked.</source>
        <translation>Ошибка. Устройство заблокировано.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>User already exist</source>
        <translation>Такой пользователь уже есть</translation>
    </message>
    <message>
        <source>Authorization error. Session invalid</source>
        <translation>Ошибка входа. Сеанс недействителен</translation>
    </message>
    <message>
        <source>Incorrect PIN. %0 attempts left</source>
        <translation>Неверный PIN-код. Осталось попыток: %0</translation>
    </message>
    <message>
        <source>Please, entern PIN.</source>
        <translation>Введите PIN-код.</translation>
    </message>
    <message>
        <source>Please, enter your password.</source>
        <translation>Введите пароль.</translation>
    </message>
    <message>
        <source>PIN-code can not be same as destructive PIN-code</source>
        <translation>PIN-код не может совпадать с PIN-кодом удаления</translation>
    </message>
    <message>
        <source>Incorrect password</source>
        <translation>Неверный пароль</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>failed to save local db key</source>
        <translation>не удалось сохранить ключ локальной базы данных</translation>
    </message>
</context>
<context>
    <name>SoundBrowseWidget</name>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Default sound</source>
        <translation>Звук по умолчанию</translation>
    </message>
    <message>
        <source>Select sound</source>
        <translation>Выбрать звук</translation>
    </message>
    <message>
        <source>Audio Files (*.wav)</source>
        <translation>Звуковые файлы (*.wav)</translation>
    </message>
</context>
<context>
    <name>SoundFile</name>
    <message>
        <source>The sound file %1 is larger than %2 MB.</source>
        <translation>Звуковой файл %1 больше %2 МБ.</translation>
    </message>
    <message>
        <source>No sound file is chosen.</source>
        <translation>Звуковой файл не выбран.</translation>
    </message>
    <message>
        <source>The sound file %1 does not exist.</source>
        <translation>Звукового файла %1 нет.</translation>
    </message>
    <message>
        <source>%1 is not a regular file.</source>
        <translation>%1 — не обычный файл.</translation>
    </message>
    <message>
        <source>The sound file %1 cannot be read: %2</source>
        <translation>Не удаётся прочитать звуковой файл %1: %2</translation>
    </message>
</context>
<context>
    <name>SqlCipherDriver</name>
    <message>
        <source>Error opening database</source>
        <translation>Ошибка открытия базы данных</translation>
    </message>
    <message>
        <source>Error closing database</source>
        <translation>Ошибка закрытия базы данных</translation>
    </message>
    <message>
        <source>Database is not open</source>
        <translation>База данных не открыта</translation>
    </message>
    <message>
        <source>Unable to set the key</source>
        <translation>Не удаётся задать ключ</translation>
    </message>
    <message>
        <source>Unable to begin transaction</source>
        <translation>Не удаётся начать транзакцию</translation>
    </message>
    <message>
        <source>Unable to commit transaction</source>
        <translation>Не удаётся завершить транзакцию</translation>
    </message>
    <message>
        <source>Unable to rollback transaction</source>
        <translation>Не удаётся откатить транзакцию</translation>
    </message>
</context>
<context>
    <name>StickerConfigItemWidget</name>
    <message>
        <source>%0 stickers</source>
        <translation>Стикеров: %0</translation>
    </message>
</context>
<context>
    <name>StickerConfigWidget</name>
    <message>
        <source>Stickers</source>
        <translation>Стикеры</translation>
    </message>
    <message>
        <source>DONE</source>
        <translation>ГОТОВО</translation>
    </message>
    <message>
        <source>STICKERS</source>
        <translation>СТИКЕРЫ</translation>
    </message>
</context>
<context>
    <name>TrayPopupWidget</name>
    <message>
        <source>Hide all</source>
        <translation>Скрыть все</translation>
    </message>
</context>
<context>
    <name>TrayWidgetManager</name>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>Update failed. No space available at </source>
        <translation>Обновление не удалось. Нет свободного места в </translation>
    </message>
    <message>
        <source>An update is ready, but the program folder %1 is not writable: install the new version with the rights of the folder&apos;s owner.</source>
        <translation>Обновление готово, но в папку программы %1 нельзя писать: установите новую версию с правами владельца папки.</translation>
    </message>
    <message>
        <source>The update is installed, but %1 could not be started: start it again.</source>
        <translation>Обновление установлено, но %1 не удалось запустить: запустите программу снова.</translation>
    </message>
</context>
<context>
    <name>User</name>
    <message>
        <source>User %0</source>
        <translation>Пользователь %0</translation>
    </message>
</context>
<context>
    <name>VoicePlayer</name>
    <message>
        <source>No sound output: voice messages cannot be played</source>
        <translation>Нет вывода звука: голосовые сообщения не воспроизводятся</translation>
    </message>
    <message>
        <source>The voice message cannot be played</source>
        <translation>Голосовое сообщение не удаётся воспроизвести</translation>
    </message>
    <message>
        <source>The voice message cannot be played: %0</source>
        <translation>Голосовое сообщение не удаётся воспроизвести: %0</translation>
    </message>
</context>
<context>
    <name>debug</name>
    <message>
        <source>debug options enable</source>
        <translation>включить параметры отладки</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Connect to test server</source>
        <translation>Подключиться к тестовому серверу</translation>
    </message>
    <message>
        <source>clear update cache.</source>
        <translation>очистить кэш обновлений.</translation>
    </message>
    <message>
        <source>force start copy of application</source>
        <translation>запустить ещё одну копию программы</translation>
    </message>
    <message>
        <source>start minimized.</source>
        <translation>запускать свёрнутым.</translation>
    </message>
</context>
<context>
    <name>welcomeWindow</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
</TS>

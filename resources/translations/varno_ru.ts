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
</context>
<context>
    <name>MainWindow</name>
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
</TS>

'''GATT devices for the bluez5 template of python-dbusmock.

Load it into a mock started with the bluez5 template (AddTemplate with this file's path). It adds
recorder-like devices whose GATT services and characteristics appear when they connect, and
methods on org.bluez.GattMock to play them: advertise, leave, come back, notify, answer writes,
power the adapter off.
'''

import struct
import time

import dbus
import dbus.service
from gi.repository import GLib

from dbusmock import mockobject
from dbusmock.templates import bluez5

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = False
MAIN_IFACE = 'org.bluez.GattMock'

ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
MANAGER_IFACE = 'org.freedesktop.DBus.ObjectManager'
PROPS_IFACE = dbus.PROPERTIES_IFACE

recorders = {}  # device path -> Recorder


def load(_mock, _parameters):
    recorders.clear()
    discoveries.clear()


def manager():
    return mockobject.objects['/']


def failure(message, name='org.bluez.Error.Failed'):
    return dbus.exceptions.DBusException(message, name=name)


class Characteristic(dbus.service.Object):
    '''A characteristic with writes that can be held, as a device answers them later.'''

    def __init__(self, bus_name, path, recorder, uuid, flags, service_path):
        super().__init__(bus_name, path)
        # dbusmock's method lookup, installed for every object, looks here first.
        self.methods = {}
        self.interface = CHAR_IFACE
        self.path = path
        self.recorder = recorder
        self.props = {CHAR_IFACE: {
            'UUID': dbus.String(uuid),
            'Service': dbus.ObjectPath(service_path),
            'Flags': dbus.Array(flags, signature='s'),
            'Notifying': dbus.Boolean(False),
            'Value': dbus.Array([], signature='y'),
            'MTU': dbus.UInt16(185),
        }}
        self.held = None

    @dbus.service.method(PROPS_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.props[interface][name]

    @dbus.service.method(PROPS_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.props.get(interface, {})

    @dbus.service.signal(PROPS_IFACE, signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, name, value):
        self.props[CHAR_IFACE][name] = value
        self.PropertiesChanged(CHAR_IFACE, {name: value}, [])

    @dbus.service.method(CHAR_IFACE, in_signature='a{sv}', out_signature='ay')
    def ReadValue(self, _options):
        return self.props[CHAR_IFACE]['Value']

    # As BlueZ: a second write while one is in flight is refused.
    @dbus.service.method(CHAR_IFACE, in_signature='aya{sv}', out_signature='',
                         async_callbacks=('ok', 'err'))
    def WriteValue(self, value, options, ok, err):
        if self.held is not None:
            err(failure('In Progress', 'org.bluez.Error.InProgress'))
            return
        self.recorder.written.append(bytes(value))
        if str(options.get('type', 'request')) == 'command' or not self.recorder.hold_writes:
            ok()
            return
        self.held = (ok, err)
        self.recorder.held.append(self)

    def answer(self, fail=False):
        ok, err = self.held
        self.held = None
        if fail:
            err(failure('Not connected'))
        else:
            ok()

    @dbus.service.method(CHAR_IFACE, in_signature='', out_signature='')
    def StartNotify(self):
        self.set('Notifying', dbus.Boolean(True))

    @dbus.service.method(CHAR_IFACE, in_signature='', out_signature='')
    def StopNotify(self):
        self.set('Notifying', dbus.Boolean(False))


class Recorder:
    def __init__(self, adapter_path, path, services):
        self.adapter_path = adapter_path
        self.path = path
        self.services = services  # [(uuid, [(uuid, [flags])])]
        self.in_range = True
        self.connected = False
        self.hold_writes = True
        self.held = []
        self.written = []
        self.attempts = 0
        self.connect_failure = 'le-connection-abort-by-local'
        self.objects = []  # GATT object paths, while connected
        self.stream = None

    def device(self):
        return mockobject.objects[self.path]

    def characteristic(self, uuid):
        for path in self.objects:
            obj = mockobject.objects[path]
            if isinstance(obj, Characteristic) and obj.props[CHAR_IFACE]['UUID'].lower() == uuid.lower():
                return obj
        return None

    def connect(self):
        self.connected = True
        self.device().UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(True)})
        root = manager()
        for s, (service_uuid, characteristics) in enumerate(self.services):
            service_path = f'{self.path}/service{10 + s * 16:04x}'
            props = {'UUID': dbus.String(service_uuid), 'Primary': dbus.Boolean(True),
                     'Device': dbus.ObjectPath(self.path)}
            root.AddObject(service_path, SERVICE_IFACE, props, [])
            root.EmitSignal(MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                            [dbus.ObjectPath(service_path), {SERVICE_IFACE: props}])
            self.objects.append(service_path)
            for c, (char_uuid, flags) in enumerate(characteristics):
                char_path = f'{service_path}/char{11 + s * 16 + c * 2:04x}'
                char = Characteristic(root.bus_name, char_path, self, char_uuid, flags, service_path)
                mockobject.objects[char_path] = char
                root.EmitSignal(MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                [dbus.ObjectPath(char_path), char.props])
                self.objects.append(char_path)
        self.device().UpdateProperties(DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})

    def drop(self):
        if not self.connected:
            return
        self.connected = False
        if self.stream is not None:
            GLib.source_remove(self.stream)
            self.stream = None
        for char in self.held:
            char.answer(fail=True)
        self.held = []
        root = manager()
        for path in reversed(self.objects):
            obj = mockobject.objects.pop(path)
            interface = CHAR_IFACE if isinstance(obj, Characteristic) else SERVICE_IFACE
            obj.remove_from_connection()
            root.EmitSignal(MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                            [dbus.ObjectPath(path), [interface]])
        self.objects = []
        self.device().UpdateProperties(DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(False),
                                                      'Connected': dbus.Boolean(False)})


def recorder_at(address):
    for recorder in recorders.values():
        if str(recorder.device().props[DEVICE_IFACE]['Address']).upper() == address.upper():
            return recorder
    raise failure('no such recorder ' + address, 'org.bluez.GattMock.NoSuchDevice')


def adapter_powered(adapter_path):
    return bool(mockobject.objects[adapter_path].props[ADAPTER_IFACE]['Powered'])


def device_connect(device):
    recorder = recorders[device.path]
    recorder.attempts += 1
    if not adapter_powered(recorder.adapter_path):
        raise failure('Resource Not Ready', 'org.bluez.Error.NotReady')
    if recorder.connected:
        raise failure('Already Connected', 'org.bluez.Error.AlreadyConnected')
    if not recorder.in_range:
        # BlueZ's own time limit for an LE connection, reached at once here.
        raise failure(recorder.connect_failure)
    recorder.connect()


def device_disconnect(device):
    recorders[device.path].drop()


def add_device(adapter, address, name, advertised):
    adapter_path = '/org/bluez/' + adapter
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    props = {
        'Address': dbus.String(address.upper()),
        'AddressType': dbus.String('public'),
        'Alias': dbus.String(name or address.replace(':', '-')),
        'UUIDs': dbus.Array(advertised, signature='s'),
        'Paired': dbus.Boolean(False),
        'Connected': dbus.Boolean(False),
        'Trusted': dbus.Boolean(False),
        'Blocked': dbus.Boolean(False),
        'Adapter': dbus.ObjectPath(adapter_path),
        'ServicesResolved': dbus.Boolean(False),
    }
    if name:
        props['Name'] = dbus.String(name)
    root = manager()
    root.AddObject(path, DEVICE_IFACE, props, [
        ('Connect', '', '', device_connect),
        ('Disconnect', '', '', device_disconnect),
    ])
    root.EmitSignal(MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                    [dbus.ObjectPath(path), {DEVICE_IFACE: props}])
    return path


def radio_stopped(adapter):
    '''As BlueZ: the end of a discovery forgets how strongly each device was heard.'''
    bluez5.StopDiscovery(adapter)
    for recorder in recorders.values():
        device = recorder.device()
        if recorder.adapter_path == adapter.path and 'RSSI' in device.props[DEVICE_IFACE]:
            del device.props[DEVICE_IFACE]['RSSI']
            device.EmitSignal(PROPS_IFACE, 'PropertiesChanged', 'sa{sv}as',
                              [DEVICE_IFACE, dbus.Dictionary({}, signature='sv'), ['RSSI']])


# How long the radio takes to start or stop scanning; BlueZ answers only then.
RADIO_DELAY_MS = 40

discoveries = {}  # adapter path -> Discovery


class Discovery:
    '''BlueZ's discovery sessions of one adapter (src/adapter.c since 5.48): one session per
    client; StartDiscovery and the last StopDiscovery answered once the radio did it; a second
    start, or any call while the client's previous one waits for the radio, answered
    InProgress; a stop without a session answered Failed; a session ends with its client's bus
    connection and with the power.'''

    def __init__(self, adapter):
        self.adapter = adapter
        self.sessions = set()
        self.pending = set()  # clients whose call waits for the radio
        self.watches = {}

    def powered(self):
        return bool(self.adapter.props[ADAPTER_IFACE]['Powered'])

    def radio_on(self):
        return bool(self.adapter.props[ADAPTER_IFACE]['Discovering'])

    def start(self, sender, ok, err):
        if not self.powered():
            err(failure('Resource Not Ready', 'org.bluez.Error.NotReady'))
            return
        if sender in self.sessions or sender in self.pending:
            err(failure('Operation already in progress', 'org.bluez.Error.InProgress'))
            return
        self.sessions.add(sender)
        self.watch(sender)
        if self.radio_on():
            ok()
            return
        self.pending.add(sender)

        def started():
            self.pending.discard(sender)
            if self.powered() and self.sessions and not self.radio_on():
                bluez5.StartDiscovery(self.adapter)
            ok()
            return False
        GLib.timeout_add(RADIO_DELAY_MS, started)

    def stop(self, sender, ok, err):
        if not self.powered():
            err(failure('Resource Not Ready', 'org.bluez.Error.NotReady'))
            return
        if sender not in self.sessions:
            err(failure('No discovery started'))
            return
        if sender in self.pending:
            err(failure('Operation already in progress', 'org.bluez.Error.InProgress'))
            return
        self.sessions.discard(sender)
        if self.sessions or not self.radio_on():
            ok()
            return
        self.pending.add(sender)

        def stopped():
            self.pending.discard(sender)
            if not self.sessions and self.radio_on():
                radio_stopped(self.adapter)
            ok()
            return False
        GLib.timeout_add(RADIO_DELAY_MS, stopped)

    def watch(self, sender):
        if sender in self.watches:
            return

        def owner_changed(owner):
            if owner:
                return
            self.watches.pop(sender).cancel()
            self.sessions.discard(sender)
            if not self.sessions and self.radio_on():
                radio_stopped(self.adapter)
        self.watches[sender] = dbus.SystemBus().watch_name_owner(sender, owner_changed)

    def power_off(self):
        self.sessions.clear()
        self.pending.clear()


def discovery_method(name, action):
    def method(adapter, sender=None, ok=None, err=None):
        action(discoveries[adapter.path], sender, ok, err)
    method.__name__ = name
    return dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='',
                               sender_keyword='sender', async_callbacks=('ok', 'err'))(method)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='b')
def RadioBusy(_self):
    '''Whether a discovery call still waits for the radio.'''
    return any(discovery.pending for discovery in discoveries.values())


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def UseSessions(_self, adapter):
    '''Gives the adapter BlueZ's discovery sessions.'''
    obj = mockobject.objects['/org/bluez/' + adapter]
    discoveries[obj.path] = Discovery(obj)
    for name, action in (('StartDiscovery', Discovery.start), ('StopDiscovery', Discovery.stop)):
        obj.methods.setdefault(ADAPTER_IFACE, {})[name] = (
            '', '', None, discovery_method(name, action))


@dbus.service.method(MAIN_IFACE, in_signature='sssasa(sa(sas))', out_signature='s')
def AddRecorder(_self, adapter, address, name, advertised, services):
    '''A device BlueZ knows (not yet heard): name ('' for none), advertised service UUIDs, and
    its GATT services as (uuid, [(characteristic uuid, [flags])]).'''
    path = add_device(adapter, address, name, [str(u) for u in advertised])
    recorders[path] = Recorder('/org/bluez/' + adapter, path,
                               [(str(s), [(str(c), [str(f) for f in flags]) for c, flags in chars])
                                for s, chars in services])
    return path


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='b')
def Advertise(_self, address):
    '''One advertisement, heard only while the adapter discovers.'''
    recorder = recorder_at(address)
    adapter = mockobject.objects[recorder.adapter_path]
    if not adapter.props[ADAPTER_IFACE]['Discovering'] or not recorder.in_range:
        return False
    device = recorder.device()
    device.props[DEVICE_IFACE]['RSSI'] = dbus.Int16(-60)
    device.EmitSignal(PROPS_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, {'RSSI': dbus.Int16(-60, variant_level=1)}, []])
    return True


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='b')
def AdvertiseName(_self, address, name):
    '''A second report of a device already heard, carrying its name: with extended advertising
    the scan response, which holds the name, comes apart from the advertisement.'''
    recorder = recorder_at(address)
    adapter = mockobject.objects[recorder.adapter_path]
    if not adapter.props[ADAPTER_IFACE]['Discovering'] or not recorder.in_range:
        return False
    device = recorder.device()
    device.props[DEVICE_IFACE]['Name'] = dbus.String(name)
    device.props[DEVICE_IFACE]['Alias'] = dbus.String(name)
    device.EmitSignal(PROPS_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, {'Name': dbus.String(name, variant_level=1),
                                      'Alias': dbus.String(name, variant_level=1)}, []])
    return True


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='')
def SetConnectFailure(_self, address, message):
    '''The org.bluez.Error.Failed text a Connect gets while the device is out of range:
    since 5.62 "le-connection-abort-by-local", before it strerror's words.'''
    recorder_at(address).connect_failure = str(message)


@dbus.service.method(MAIN_IFACE, in_signature='sb', out_signature='')
def SetInRange(_self, address, in_range):
    recorder_at(address).in_range = bool(in_range)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def GoAway(_self, address):
    '''The device leaves: its link drops and it answers no connection until back in range.'''
    recorder = recorder_at(address)
    recorder.in_range = False
    recorder.drop()


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def Forget(_self, address):
    '''BlueZ forgets the device: its object goes away (it can be added again).'''
    recorder = recorder_at(address)
    recorder.drop()
    manager().RemoveObject(recorder.path)
    manager().EmitSignal(MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                         [dbus.ObjectPath(recorder.path), [DEVICE_IFACE]])
    del recorders[recorder.path]


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='b')
def IsConnected(_self, address):
    return recorder_at(address).connected


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='u')
def Attempts(_self, address):
    return recorder_at(address).attempts


@dbus.service.method(MAIN_IFACE, in_signature='ssay', out_signature='b')
def Notify(_self, address, uuid, value):
    '''One notification, sent only while the characteristic notifies.'''
    char = recorder_at(address).characteristic(uuid)
    if char is None or not char.props[CHAR_IFACE]['Notifying']:
        return False
    char.set('Value', dbus.Array([dbus.Byte(b) for b in value], signature='y'))
    return True


@dbus.service.method(MAIN_IFACE, in_signature='ssuu', out_signature='')
def Stream(_self, address, uuid, count, per_second):
    '''`count` notifications at `per_second`, each 16 bytes: its index and the monotonic
    nanoseconds it was sent at, both big-endian.'''
    recorder = recorder_at(address)
    char = recorder.characteristic(uuid)
    if char is None:
        raise failure('no such characteristic ' + uuid)
    start = time.monotonic()
    state = {'sent': 0}

    def tick():
        due = min(count, int((time.monotonic() - start) * per_second) + 1)
        while state['sent'] < due:
            value = struct.pack('>QQ', state['sent'], time.monotonic_ns())
            char.set('Value', dbus.Array([dbus.Byte(b) for b in value], signature='y'))
            state['sent'] += 1
        if state['sent'] >= count:
            recorder.stream = None
            return False
        return True

    recorder.stream = GLib.timeout_add(1, tick)


@dbus.service.method(MAIN_IFACE, in_signature='sb', out_signature='')
def HoldWrites(_self, address, hold):
    recorder_at(address).hold_writes = bool(hold)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='u')
def ReleaseWrites(_self, address):
    '''Answers every write with response held so far; how many.'''
    recorder = recorder_at(address)
    held, recorder.held = recorder.held, []
    for char in held:
        char.answer()
    return len(held)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='aay')
def Written(_self, address):
    return [dbus.ByteArray(value) for value in recorder_at(address).written]


@dbus.service.method(MAIN_IFACE, in_signature='sb', out_signature='')
def SetPowered(_self, adapter, powered):
    '''Powers the adapter; going off drops its links first, as BlueZ does.'''
    adapter_path = '/org/bluez/' + adapter
    if not powered:
        for recorder in recorders.values():
            if recorder.adapter_path == adapter_path:
                recorder.drop()
    obj = mockobject.objects[adapter_path]
    changes = {'Powered': dbus.Boolean(bool(powered))}
    if not powered:
        changes['Discovering'] = dbus.Boolean(False)
        if adapter_path in discoveries:
            discoveries[adapter_path].power_off()
    obj.UpdateProperties(ADAPTER_IFACE, changes)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='')
def RefuseDiscovery(_self, adapter, error_name):
    '''StartDiscovery fails from now on with that D-Bus error.'''
    def refuse(_adapter):
        raise failure('refused', str(error_name))
    mockobject.objects['/org/bluez/' + adapter].AddMethods(
        ADAPTER_IFACE, [('StartDiscovery', '', '', refuse)])


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='')
def SetPowerState(_self, adapter, state):
    '''BlueZ's PowerState of the adapter ("on", "off", "off-enabling", "on-disabling",
    "off-blocked"), with Powered as BlueZ keeps it meanwhile.'''
    obj = mockobject.objects['/org/bluez/' + adapter]
    powered = str(state) in ('on', 'on-disabling')
    obj.props[ADAPTER_IFACE]['PowerState'] = dbus.String(state)
    obj.props[ADAPTER_IFACE]['Powered'] = dbus.Boolean(powered)
    if not powered and obj.path in discoveries:
        discoveries[obj.path].power_off()
    obj.EmitSignal(PROPS_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        ADAPTER_IFACE,
        {'PowerState': dbus.String(state, variant_level=1),
         'Powered': dbus.Boolean(powered, variant_level=1)},
        []])

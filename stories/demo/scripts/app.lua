-- The demo story: a sky around the viewer, boxes standing in a ring (one spinning), a smooth
-- subdivided shape that sways, a light, a camera posed by the story layer's native rig layers (the
-- device's attitude through the gyro layer, a short boom that lifts the view, a pull towards the
-- watcher while it is looked at, and bounds between two markers), a vignette post effect, a box
-- that lights up and turns to face the viewer while the story layer's look-at detector sees it
-- looked at, beside it a screen that plays a flipbook counting up, and a plume of sparks rising
-- from the spinning box, which its actor mover keeps turned towards the viewer. The watcher
-- glows while it is looked at: the story layer's actor glow draws a halo around it. The story
-- layer's scene driver runs the scene's components each frame: the sparks' particles controller
-- turns the plume about the box and dims it by the box's depth bone, and a flipbook driver steps
-- the screen.

local scene, view, camera, controllerEye, tracking
local spinner, watcher
-- The camera rig, its look-at layer, the look-at detector's component table and the spinning
-- box's actor mover.
local rig, lookAtLayer, watcherDetector, spinnerMover
-- The actors layer that watches the watcher, and the marker it pins to the edge of the view.
local actorsLayer, indicator
-- The look-at layer's pull towards the watcher, in radians about up.
local pull = 0.0
local screen, screenSampler
-- The scene table the story layer's scene driver runs: its components, natively each frame.
local demoScene
local ambience, bed, hum
-- The sky sphere and the moving sky that plays behind the scene in its place.
local sky, skyMovie
local watcherYaw, looked = 0.0, false
-- The shader combination that receives the scene's lights.
local LIGHTING = 4
-- The frame is drawn into a target of its own so that the post effect can read it.
local COLOR_SURFACE = {attachment = 0, type = 1}
local DEPTH_SURFACE = {attachment = 4, type = 3, format = 50}
-- How fast the watcher turns while it is looked at, in radians a second.
local WATCHER_TURN_SPEED = 1.5
-- The watcher counts as looked at while the view points within 12 degrees of it: the detector's
-- sphere of this radius at the watcher's distance (4) spans that cone.
local WATCHER_RADIUS = 4.0 * math.tan(math.rad(12))
-- The watcher's heading (radians, clockwise from straight ahead); while it is looked at, the view
-- is pulled a share of the way towards it, easing at this rate a second.
local WATCHER_HEADING = math.rad(50)
local PULL_SHARE, PULL_RATE = 0.35, 2.0
-- The watcher's glow: its amount, and how long it takes to fade in or out, in seconds.
local GLOW_AMOUNT, GLOW_FADE_TIME = 1.0, 0.6
local GLOW_BONES = {"Boyheight", "Boyup", "Boycentre", "BoyglowTL", "BoyglowBR"}
-- The plume turns about the spinning box at this rate, in degrees a second; the screen's flipbook
-- plays at its own rate, in frames a second.
local SPARKS_TURN_SPEED, SCREEN_FRAME_RATE = 40, 20

local function quatAxisAngle(x, y, z, angle)
    local s = math.sin(angle * 0.5)
    return {x = x * s, y = y * s, z = z * s, w = math.cos(angle * 0.5)}
end

local function quatMul(a, b)
    return {
        x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    }
end

-- A box at a heading (radians, clockwise from straight ahead), lit by the scene's lights.
local function addBox(name, model, angle, distance, height)
    local box = Scene.createActor(scene, name, model)
    Transform.setPosition(box, {x = math.sin(angle) * distance, y = height, z = -math.cos(angle) * distance})
    Actor.setMaterial(box, "box", {shaderFlags = LIGHTING})
    return box
end

Application = {}

-- The story tells its lifecycle on the host's output (the engine's log keeps only fatal lines).
local frames = 0

function Application.onInitialize()
    print("demo: initialize")
    Sensor.setSensorFusionEnabled(true)

    scene = Scene.create()
    sky = Scene.createActor(scene, "sky", "*:models/sky.model")
    for i = 0, 4 do
        addBox("box" .. i, (i % 2 == 0) and "*:models/cool_box.model" or "*:models/warm_box.model",
               math.rad(72 * i + 36), 6.0, (i % 2) * 0.8 - 0.4)
    end
    spinner = addBox("spinner", "*:models/spinner.model", math.rad(-40), 4.0, 0.0)
    local spin = Actor.addAnimation(spinner, "spin", "*:anims/spin.anim", 0, 119, true, false)
    if spin then
        Animation.play(spin)
    end
    -- Sparks rise from the top of the spinning box and bounce off the ground around it. The file
    -- loads here on the main thread, and the sparks draw from the story's unseeded rand(), so a
    -- headless run repeats exactly.
    local sparks = Scene.createParticleEmitter(scene, "sparks", "*:particles/sparks.lua")
    Transform.setPosition(sparks, Transform.getPosition(spinner))
    -- The particles controller turns the emitter from its world transform, which must hold the
    -- position before the first scene update.
    Transform.forceWorldUpdate(sparks)
    ParticleEmitter.setColor(sparks, {x = 1, y = 1, z = 1, w = 1})
    ParticleEmitter.setEmitRate(sparks, 90)
    -- The smooth shape stands in the ring between the start and the watcher, swaying on its two
    -- bones.
    local smooth = Scene.createActor(scene, "smooth", "*:models/smooth.model")
    Transform.setPosition(smooth, {x = math.sin(math.rad(28)) * 3.2, y = -0.7, z = -math.cos(math.rad(28)) * 3.2})
    Actor.setMaterial(smooth, "smooth_lower", {shaderFlags = LIGHTING})
    Actor.setMaterial(smooth, "smooth_upper", {shaderFlags = LIGHTING})
    local bend = Actor.addAnimation(smooth, "bend", "*:anims/bend.anim", 0, 59, true, false)
    if bend then
        Animation.play(bend)
    end
    -- The watcher stands to the right of where the story starts looking.
    watcher = addBox("watcher", "*:models/watcher.model", WATCHER_HEADING, 4.0, 0.0)
    -- The screen stands left of the watcher, turned to face the viewer.
    local screenAngle = math.rad(20)
    screen = Scene.createActor(scene, "screen", "*:models/screen.model")
    Transform.setPosition(screen, {x = math.sin(screenAngle) * 4.5, y = 0.3, z = -math.cos(screenAngle) * 4.5})
    Transform.setRotation(screen, quatAxisAngle(0, 1, 0, -screenAngle))
    local screenMaterial = Actor.setMaterial(screen, "screen", {shaderFlags = LIGHTING})
    screenSampler = FlipbookSampler.create()
    FlipbookSampler.setFlipbook(screenSampler, "*:flipbooks/screen.fbk")
    FlipbookSampler.setMaterial(screenSampler, screenMaterial, {"u_texture0"})

    local light = Scene.createLight(scene, "sun")
    Light.setType(light, 0)
    Light.setDiffuse(light, {x = 1.0, y = 0.95, z = 0.85})
    Light.setAmbient(light, {x = 0.35, y = 0.35, z = 0.4})
    -- A light shines along its -Z, as a camera looks: here down and away from where the story
    -- starts, a little to the right, so that the faces the viewer sees are lit.
    Transform.setRotation(light, quatMul(quatAxisAngle(0, 1, 0, math.rad(-30)), quatAxisAngle(1, 0, 0, math.rad(-50))))

    -- The story layer finds the view's camera by this name.
    camera = Scene.createCamera(scene, "camera001")
    Camera.setPerspective(camera, 70, 0.1, 200)
    -- The controller reads the device's attitude on a camera node of its own; the rig's native
    -- layers pose the view: the attitude (gyro), the pull towards the watcher (look-at, applied
    -- before the attitude) and a short boom from a crane point a little above the eye.
    controllerEye = Scene.createCamera(scene, "controllerEye")
    tracking = TrackingCamera.create(controllerEye)
    sablo.setScene(scene)
    -- Starts the story layer (and its Lua profiler when the host asks for one).
    sablo.init()
    -- The glow's quad covers the frame wherever the view turns; its bounds stay around the eye.
    local glowPlane = Scene.createActor(scene, "GlowPlane", "*:models/glow_plane.model")
    Transform.setScale(glowPlane, {x = 100, y = 100, z = 100})
    glowalpha.Update(0)
    actorglow.setGlowSettings(true, 1)
    lookAtLayer = {name = "LookAtLayer", localT = {rotation = quatAxisAngle(0, 1, 0, 0)}}
    -- Two markers the view may not turn past (headings clockwise from the start): the bounds
    -- layer turns the view back to the edge of the range between them. They are small boxes low
    -- on the ground.
    for _, marker in ipairs({{"boundLeft", -75}, {"boundRight", 80}}) do
        local box = addBox(marker[1], "*:models/warm_box.model", math.rad(marker[2]), 5.0, -1.3)
        Transform.setScale(box, {x = 0.2, y = 0.2, z = 0.2})
    end
    -- While the watcher is off screen, a small marker at the edge of the view points towards it:
    -- the actors layer pins it to a frustum a little inside the view's once the watcher has been
    -- out of sight for a second or the view turned away. The story starts with it out of sight:
    -- the watcher's place is known before the first scene update, and it counts as seen only
    -- within a 60-degree cone, a little inside the view's edge.
    Global = {fov = 70, nearFar = {n = 0.1, f = 200}}
    indicator = addBox("indicator", "*:models/warm_box.model", 0, 1.0, 0)
    Transform.setScale(indicator, {x = 0.15, y = 0.15, z = 0.15})
    Actor.setMaterial(indicator, "box", {parameters = {u_highlight = 1.0}})
    Transform.setVisibility(indicator, false)
    local watcherEntry = {actor = {name = "watcher"}}
    function watcherEntry.getGlowCenter()
        return {bonePath = "box"}
    end
    function watcherEntry.update(entry)
        local pinned = actorsLayer.allActorsOffscreen and entry.position ~= nil
        Transform.setVisibility(indicator, pinned)
        if pinned then
            Transform.setPosition(indicator, entry.position)
        end
    end
    Transform.forceWorldUpdate(watcher)
    actorsLayer = {name = "actorsLayer", aspect = 16 / 9, actors = {watcherEntry}}
    local slope = 0.9 * math.tan(math.rad(35))
    actorslayer.onStartNative({projectionDist = 1, fov = 60, xSlope = slope * 16 / 9, ySlope = slope,
                               allActorsOffscreen = true})
    rig = {
        initialized = true,
        layers = {
            {name = "gyro"},
            lookAtLayer,
            {
                name = "boundsLayer",
                enabled = true,
                boundingActors = {left = {name = "boundLeft"}, right = {name = "boundRight"}},
            },
            {name = "boomLayer", cameraCrane = {x = 0, y = 0.25, z = 0}, boomLength = 0.8, cameraOrbitSquashY = 1},
            {name = "ActorMoverLayer"},
            actorsLayer,
        },
    }

    -- The spinning box stands in for the story's boy: the actor mover layer runs its mover, which
    -- keeps it turned towards the viewer, more firmly as the schedule goes on.
    spinnerMover = {
        object = {name = "spinner"},
        initDone = true,
        blendTimeArray = {0, 2, 4},
        lockArray = {90, 45, 20},
        innerLockArray = {30, 15, 5},
        samples = {8, 8, 8},
        lerpSpeeds = {2, 2, 2},
    }
    actormover.onStart(spinnerMover)
    -- As the story's boy, its depth bone tints the sparks through their controller.
    ActorManager = {
        proxyActors = {boy = "spinner"},
        actorGroup = {spinner = "boy"},
        scene = {actors = {spinner = {depthYPath = "Boydepth", components = {ActorMover = spinnerMover}}}},
    }
    -- The scene's components. The particles controller runs natively on the emitter its object
    -- names; the flipbook driver steps the screen from the story's clock and restarts it at its
    -- end (lastFrame -1: the first frame, 0, is a change and is shown).
    local sparksController = {
        active = true,
        base_name = "ParticlesController",
        object = {emitter = true, name = "sparks"},
        rotSpeed = SPARKS_TURN_SPEED,
        rotAxis = {x = 0, y = 1, z = 0},
        applyDepthY = true,
    }
    local screenDriver = {
        active = true,
        base_name = "FlipbookDriver",
        nativeSampler = screenSampler,
        luaDriven = true,
        frameStart = 0,
        frameEnd = FlipbookSampler.getNumFrames(screenSampler),
        frameRate = SCREEN_FRAME_RATE,
        wrapMode = 1,
        lastFrame = -1,
        onUpdate = function(self)
            flipbookdriver.onUpdateNative(self)
        end,
    }
    demoScene = {name = "demo", components = {sparksController, screenDriver}}

    -- The detector tells the story through Events.send when the watcher is looked at and when not.
    Events = {
        send = function(object, name, label)
            print(string.format("demo: %s %s at frame %d", name, label, frames))
            looked = name == "lookingAt"
            Actor.setMaterial(watcher, "box", {parameters = {u_highlight = looked and 0.6 or 0.0}})
        end,
    }
    watcherDetector = {name = "watcher", label = "watcher", colliderRadius = WATCHER_RADIUS, object = {}}
    lookatdetector.onStartNative(watcherDetector)

    -- Sound: an ambisonic bed around the viewer, decoded for headphones through the synthetic
    -- filter set, and a hum that follows the spinning box from ear to ear.
    ambience = AudioEmitter.create()
    AudioEmitter.setHRTF(ambience, "*:sounds/demo.hrtf")
    bed = AudioEmitter.addSound(ambience, "bed", "*:sounds/bed.ogg", false, 0, -1)
    if bed then
        Sound.setAmbBinaural(bed, true)
        Sound.setLooping(bed, true)
        Sound.setPlayState(bed, 2)
    end
    hum = AudioEmitter.addSound(ambience, "hum", "*:sounds/loop.ogg", false, 0, -1)
    if hum then
        Sound.setLooping(hum, true)
        Sound.setPlayState(hum, 2)
    end

    -- The moving sky: a movie behind the scene, its clock kept in step with the bed.
    skyMovie = Actor.addVideoCubePlayer(sky)
    if skyMovie then
        VideoCubePlayer.setVideo(skyMovie, "*:movies/sky.mp4")
        VideoCubePlayer.setLooping(skyMovie, true)
        VideoCubePlayer.setCamera(skyMovie, camera)
        if bed then
            VideoCubePlayer.setSound(skyMovie, bed)
        end
        VideoCubePlayer.play(skyMovie)
    end

    view = Renderer.createView("main")
    RenderView.setRenderTarget(view, {width = 1280, height = 720, surfaces = {COLOR_SURFACE, DEPTH_SURFACE}})
    RenderView.setCamera(view, camera)
    RenderView.setClearColor(view, {r = 0, g = 0, b = 0, a = 1})
    RenderView.addPostEffect(view, {
        name = "vignette",
        shaderUri = "*:effects/vignette.fx",
        shaderTechnique = "vignette",
        inputBindings = {{type = 0, arg0 = 0}},
        parameters = {u_strength = 0.9},
    })
    return true
end

function Application.onReshape(width, height)
    print(string.format("demo: reshape %dx%d", width, height))
    if view then
        RenderView.resize(view, width, height)
    end
end

function Application.onRotation(rotation)
    print("demo: rotation " .. tostring(rotation))
end

function Application.onUpdate()
    frames = frames + 1
    -- The rig poses the view from the attitude the controller read in the last scene update; the
    -- scene update then carries it to the view's camera.
    local attitude = TrackingCamera.getSensorRotation(tracking)
    if attitude then
        inputlayer.setSensorRotation(attitude)
    end
    -- The pull takes a share of what is left between the view's heading and the watcher, so it
    -- never carries the view past it.
    local target = 0.0
    if looked and attitude then
        local q = attitude
        local fx, fz = -2 * (q.x * q.z + q.w * q.y), -(1 - 2 * (q.x * q.x + q.y * q.y))
        local delta = WATCHER_HEADING - math.atan2(fx, -fz)
        delta = (delta + math.pi) % (2 * math.pi) - math.pi
        target = delta * PULL_SHARE
    end
    pull = pull + (target - pull) * math.min(1.0, PULL_RATE * Time.dt())
    lookAtLayer.localT.rotation = quatAxisAngle(0, 1, 0, -pull)
    camerarig.updateLayersNative(rig)
    Transform.setRotation(camera, rig.worldT.rotation)
    Transform.setPosition(camera, rig.worldT.position)
    -- The sky sphere would cover the movie: it shows only while no movie plays.
    if skyMovie then
        Transform.setVisibility(sky, not VideoCubePlayer.isPlaying(skyMovie))
    end
    sabloScene.__onUpdateNative(demoScene)
    Scene.update(scene)

    -- The watcher stands to the right of the start; looking at it turns it and lights it up.
    lookatdetector.onUpdateNative(watcherDetector)
    if looked then
        -- Turned by time, not by frame, so that it turns as fast at any frame rate.
        watcherYaw = watcherYaw + WATCHER_TURN_SPEED * Time.dt()
        Transform.setRotation(watcher, quatAxisAngle(0, 1, 0, watcherYaw))
    end
    -- The glow fades in while the watcher is looked at (a negative fade time raises it) and out
    -- again after; slot 0 is the watcher, the other two slots are empty.
    glowfader.Start(0, looked and -GLOW_FADE_TIME or GLOW_FADE_TIME)
    glowfader.Update(Time.dt())
    local w = Transform.getPosition(watcher)
    actorglow.show(watcher, 0, 1, w.x, w.y, w.z)
    for slot = 0, 2 do
        actorglow.update(watcher, slot, slot == 0 and GLOW_AMOUNT or 0, unpack(GLOW_BONES))
    end

    -- The bed turns against the viewer, so the field stays where it is as the head turns; the
    -- hum sits on the side of the spinning box.
    local q = Transform.getRotation(camera)
    if bed then
        Sound.setAmbPan(bed, {x = -q.x, y = -q.y, z = -q.z, w = q.w})
    end
    if hum then
        local b = Transform.getPosition(spinner)
        local right = {x = 1 - 2 * (q.y * q.y + q.z * q.z), y = 2 * (q.x * q.y + q.w * q.z), z = 2 * (q.x * q.z - q.w * q.y)}
        local length = math.sqrt(b.x * b.x + b.y * b.y + b.z * b.z)
        if length > 0 then
            Sound.setPanBalance(hum, (right.x * b.x + right.y * b.y + right.z * b.z) / length)
        end
    end
end

function Application.onRender()
    Scene.render(scene, view)
    Renderer.display(view)
end

function Application.onTerminate()
    print(string.format("demo: terminate after %d frames", frames))
    sablo.destroy()
    if ambience then
        AudioEmitter.destroy(ambience)
    end
    if view then
        RenderView.destroy(view)
    end
    if screenSampler then
        FlipbookSampler.destroy(screenSampler)
    end
    if watcherDetector then
        lookatdetector.onDestroyNative(watcherDetector)
    end
    if spinnerMover then
        actormover.onDestroy(spinnerMover)
    end
    if scene then
        Scene.destroy(scene)
    end
end

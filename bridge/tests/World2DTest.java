import io.korvath.physics.World2D;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Drives the bridge from the JVM: replays a scene whose answers the C functions wrote, and checks
 * the handling of handles that are not live and of pose copies that do not fit.
 *   World2DTest SCENE RESULTS
 */
public final class World2DTest {
    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (!ok) {
            failures++;
            System.out.println("FAILED: " + what);
        }
    }

    private static void expectThrows(Class<? extends Throwable> type, Runnable call, String what) {
        try {
            call.run();
            check(false, what + ": no " + type.getSimpleName());
        } catch (Throwable thrown) {
            check(type == thrown.getClass(), what + ": " + thrown + " instead of " + type.getSimpleName());
        }
    }

    /** One operation of the scene, answered the way the C runner writes its answers. */
    private static String run(String[] w, Map<Integer, Long> worlds) {
        int slot = Integer.parseInt(w[1]);
        long world = worlds.getOrDefault(slot, 0L);
        switch (w[0]) {
            case "create":
                world = World2D.create(num(w, 2), num(w, 3), num(w, 4));
                worlds.put(slot, world);
                return world == 0 ? "null" : "world";
            case "destroy":
                World2D.destroy(world);
                worlds.remove(slot);
                return "-";
            case "body":
                return Integer.toString(World2D.body(world, id(w, 2) == 1, num(w, 3), num(w, 4), num(w, 5),
                        num(w, 6), num(w, 7), num(w, 8), num(w, 9)));
            case "pin":
                return Integer.toString(
                        World2D.pin(world, id(w, 2), id(w, 3), num(w, 4), num(w, 5), num(w, 6), num(w, 7)));
            case "detach":
                return Boolean.toString(World2D.detach(world, id(w, 2)));
            case "impulse":
                return Boolean.toString(World2D.impulse(world, id(w, 2), num(w, 3), num(w, 4), num(w, 5), num(w, 6)));
            case "velocity":
                return Boolean.toString(World2D.velocity(world, id(w, 2), num(w, 3), num(w, 4)));
            case "remove":
                return Boolean.toString(World2D.remove(world, id(w, 2)));
            case "damping":
                return Boolean.toString(World2D.damping(world, id(w, 2), num(w, 3)));
            case "release":
                return Boolean.toString(World2D.release(world, id(w, 2), num(w, 3)));
            case "step":
                for (int i = 0; i < id(w, 2); i++) World2D.step(world);
                return "-";
            case "poses": {
                double[] poses = new double[id(w, 2)];
                World2D.poses(world, poses, poses.length);
                StringBuilder bits = new StringBuilder();
                for (double pose : poses) {
                    if (bits.length() > 0) bits.append(' ');
                    bits.append(String.format("%016x", Double.doubleToRawLongBits(pose)));
                }
                return bits.toString();
            }
            default:
                throw new IllegalArgumentException("unknown operation " + w[0]);
        }
    }

    private static double num(String[] w, int i) { return Double.parseDouble(w[i]); }

    private static int id(String[] w, int i) { return Integer.parseInt(w[i]); }

    private static void replayScene(Path scene, Path results) throws Exception {
        List<String> expected = Files.readAllLines(results);
        Map<Integer, Long> worlds = new HashMap<>();
        int answered = 0;
        for (String text : Files.readAllLines(scene)) {
            String[] words = text.replaceFirst("#.*", "").trim().split("\\s+");
            if (words[0].isEmpty()) continue;
            String answer = run(words, worlds);
            String want = answered < expected.size() ? expected.get(answered) : "(nothing)";
            check(answer.equals(want), "scene line '" + text + "': Java " + answer + ", C " + want);
            answered++;
        }
        check(answered == expected.size(), "the scene gave " + answered + " answers, C " + expected.size());
        check(answered > 0, "the scene is empty");
    }

    /**
     * Handles that are not live: 0, a destroyed world's (destroyed twice, and after a new world that
     * may take its memory) and made-up ones. Every method but destroy throws, destroy does nothing,
     * and the one live world is left alone.
     */
    private static void notLiveHandles() {
        long destroyed = World2D.create(0, -9.81, 0.02);
        check(World2D.body(destroyed, false, 0, 0, 1, 1, 1, 0.5, 0) == 0, "a body before destroy");
        World2D.destroy(destroyed);
        World2D.destroy(destroyed);
        long live = World2D.create(0, -9.81, 0.02);
        check(live != destroyed && live != 0, "a new world's handle is new");
        check(World2D.body(live, true, 0, 0, 1, 1, 1, 0.5, 0) == 0, "the live world's first body");

        double[] out = new double[3];
        long[] handles = {0, destroyed, World2D.create(0, 0, 0), 1, -1, Long.MAX_VALUE, Long.MIN_VALUE, live + 1,
            live ^ 0x100000};
        for (long handle : handles) {
            World2D.destroy(handle);
            Map<String, Runnable> calls = new HashMap<>();
            calls.put("body", () -> World2D.body(handle, false, 0, 0, 1, 1, 1, 0.5, 0));
            calls.put("pin", () -> World2D.pin(handle, 0, 1, 0, 0, 0, 0));
            calls.put("detach", () -> World2D.detach(handle, 0));
            calls.put("impulse", () -> World2D.impulse(handle, 0, 1, 0, 0, 0));
            calls.put("velocity", () -> World2D.velocity(handle, 0, 1, 0));
            calls.put("remove", () -> World2D.remove(handle, 0));
            calls.put("damping", () -> World2D.damping(handle, 0, 1));
            calls.put("release", () -> World2D.release(handle, 0, 1));
            calls.put("step", () -> World2D.step(handle));
            calls.put("poses", () -> World2D.poses(handle, out, 0));
            calls.put("poses of one body", () -> World2D.poses(handle, out, 3));
            for (Map.Entry<String, Runnable> call : calls.entrySet()) {
                expectThrows(IllegalStateException.class, call.getValue(), call.getKey() + " with handle " + handle);
            }
        }

        World2D.step(live);
        World2D.poses(live, out, 3);
        check(out[0] == 0 && out[1] < 0, "the live world's disc fell: " + Arrays.toString(out));
        expectThrows(IllegalArgumentException.class, () -> World2D.poses(live, out, 4), "the live world has one body");
        World2D.destroy(live);
        expectThrows(IllegalStateException.class, () -> World2D.step(live), "step after destroy");
    }

    private static void posesThatDoNotFit() {
        final double untouched = -7.5;
        long world = World2D.create(0, 0, 0.02);  // no gravity: the poses stay where they were made
        long other = World2D.create(0, -9.81, 0.02);
        double[] out = new double[12];
        Arrays.fill(out, untouched);

        World2D.poses(world, out, 0);  // no body yet: nothing to copy, nothing read
        World2D.poses(world, new double[0], 0);
        expectThrows(IllegalArgumentException.class, () -> World2D.poses(world, out, 1), "a pose of no body");

        check(World2D.body(world, false, 1, 2, 0.5, 0.5, 1, 0.5, 0) == 0, "first body");
        check(World2D.body(world, true, 3, 4, 0.5, 0.5, 0, 0.5, 0) == 1, "second body");
        check(World2D.body(world, true, 3, 4, 0.5, 0, 1, 0.5, 0) == -1, "a refused body adds no pose");
        check(World2D.body(other, false, 5, 6, 0.5, 0.5, 1, 0.5, 0) == 0, "body of the other world");
        check(World2D.remove(world, 1), "removing a body keeps its pose");
        World2D.step(world);

        expectThrows(IllegalArgumentException.class, () -> World2D.poses(world, out, 7), "count past the bodies");
        expectThrows(IllegalArgumentException.class, () -> World2D.poses(other, out, 4),
                "count past the bodies of the other world");
        expectThrows(IllegalArgumentException.class, () -> World2D.poses(world, out, Integer.MAX_VALUE),
                "the largest count");
        expectThrows(NullPointerException.class, () -> World2D.poses(world, null, 0), "null array");
        expectThrows(NullPointerException.class, () -> World2D.poses(world, null, 6), "null array with a count");
        expectThrows(ArrayIndexOutOfBoundsException.class, () -> World2D.poses(world, out, -1), "negative count");
        expectThrows(ArrayIndexOutOfBoundsException.class, () -> World2D.poses(world, new double[5], 6),
                "count past the array");
        for (double value : out) check(value == untouched, "a refused copy wrote " + value);

        World2D.poses(world, out, 6);
        double[] expected = {1, 2, 0, 3, 4, 0};
        check(Arrays.equals(Arrays.copyOf(out, 6), expected), "poses " + Arrays.toString(out));
        check(out[6] == untouched, "the copy stops at the count");

        World2D.destroy(world);
        World2D.destroy(other);
    }

    public static void main(String[] args) throws Exception {
        replayScene(Path.of(args[0]), Path.of(args[1]));
        notLiveHandles();
        posesThatDoNotFit();
        if (failures > 0) {
            System.out.println(failures + " checks failed");
            System.exit(1);
        }
        System.out.println("all bridge checks passed");
    }
}
